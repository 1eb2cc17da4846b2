package gditest.jni;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotSame;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.net.URLClassLoader;
import java.nio.charset.StandardCharsets;
import java.util.HexFormat;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;
import tolv22.errors.GDIError;
import tolv22.internals.interfaces.IDCDBaseItem;
import tolv22.internals.interfaces.IDCDModule;
import tolv22.internals.interfaces.IGDIWorkSpace;
import tolv22.enums.GDICOMMTYPE;
import tolv22.types.GDIENUMERATIONMEMBER;
import tolv22.types.GDIIDENT;
import tolv22.types.GDISTAT;
import tolv22.types.Version;

/** Java peers, the class loader and the object map. */
class JniPeerTest {
  private static final String WORKSPACE = "tolv22/internals/interfaces/IGDIWorkSpace";
  private final List<Long> m_items = new ArrayList<>();

  @BeforeEach
  void useApplicationLoader() {
    JniTestBed.useApplicationLoader();
  }

  @AfterEach
  void deleteItems() {
    JniTestBed.useApplicationLoader();
    m_items.forEach(FakeCoordinator::delete);
  }

  private long module(String identifier) {
    long item = FakeCoordinator.newModule(identifier);
    m_items.add(item);
    return item;
  }

  // Reading the address of a peer, or of an object without the field, while
  // an exception is pending: the read clears only the NoSuchFieldError of
  // its own lookup, and the exception pending before stays (no JNI call is
  // made with it pending, which the JNI checks would report).
  @ParameterizedTest
  @CsvSource({"true, false", "true, true", "false, false", "false, true"})
  void anExceptionPendingBeforeTheAddressIsReadStays(boolean peer, boolean global) {
    long address = module("VD");
    Object object = peer ? new IDCDModule(address) : "no peer";
    IllegalStateException pending = assertThrows(IllegalStateException.class,
        () -> JniTestBed.readAddressWhilePending(object, global, "pending before"));
    assertEquals("pending before", pending.getMessage());
    assertEquals(peer ? address : 0, JniTestBed.lastAddress());
  }

  @Test
  void wrappersAreMadeOfTheClassesOfTheLoaderTheBindingWasGiven() throws Exception {
    long address = module("VD");
    try (URLClassLoader child = TestLoaders.child()) {
      assertTrue(JniTestBed.setClassLoaderFrom(TestLoaders.instanceOf(child, "tolv22.internals.interfaces.IDCDModule")));

      Object wrapper = JniTestBed.createWrapper(WORKSPACE, address);
      assertSame(child, wrapper.getClass().getClassLoader());
      assertEquals("tolv22.internals.interfaces.IGDIWorkSpace", wrapper.getClass().getName());
      assertNotSame(IGDIWorkSpace.class, wrapper.getClass());
      assertEquals(address, TestLoaders.nativeAddress(wrapper));

      // The binding's own exceptions come from that loader too.
      Throwable missing = assertThrows(Throwable.class,
                                       () -> JniTestBed.createWrapper("tolv22/internals/interfaces/INoSuchWrapper", 0));
      assertSame(child, missing.getClass().getClassLoader());
      assertEquals("tolv22.errors.GDIError", missing.getClass().getName());
      assertEquals("JAVA : Missing class : tolv22/internals/interfaces/INoSuchWrapper", missing.getMessage());
    }
  }

  @Test
  void settingTheLoaderAgainFromTheSameLoaderKeepsOnePeer() throws Exception {
    int before = JniTestBed.liveGlobalObjects();
    try (URLClassLoader child = TestLoaders.child()) {
      Object module = TestLoaders.instanceOf(child, "tolv22.internals.interfaces.IDCDModule");
      Object workspace = TestLoaders.instanceOf(child, "tolv22.internals.interfaces.IGDIWorkSpace");
      assertTrue(JniTestBed.setClassLoaderFrom(module));
      assertTrue(JniTestBed.setClassLoaderFrom(module));
      assertTrue(JniTestBed.setClassLoaderFrom(workspace));
      // The application loader's peer was replaced, not added to.
      assertEquals(before, JniTestBed.liveGlobalObjects());
    }
    assertFalse(JniTestBed.setClassLoaderFrom(null));
  }

  @Test
  void anUnknownClassPathRaisesMissingClassAndNothingElse() {
    GDIError error = assertThrows(GDIError.class,
                                  () -> JniTestBed.createWrapper("tolv22/internals/interfaces/INoSuchWrapper", 5));
    assertEquals(GDIError.class, error.getClass());
    assertEquals("JAVA : Missing class : tolv22/internals/interfaces/INoSuchWrapper", error.getMessage());
    assertTrue(JniTestBed.lastObjectWasNull());
  }

  @Test
  void aPeerWithoutAddressRaisesMissingMappedNativeObjectAndReturnsNull() {
    for (IDCDBaseItem peer : List.of(new IDCDModule(0), new IGDIWorkSpace(), new IDCDBaseItem(0))) {
      GDIError error = assertThrows(GDIError.class, peer::GDICOGetIdentifier);
      assertEquals("JNI (DCDBaseItem::GDICOGetIdentifier) : Missing mapped native object (DCDBaseItem)",
                   error.getMessage());
      assertThrows(GDIError.class, () -> JniTestBed.identifierOf(peer));
      assertTrue(JniTestBed.lastObjectWasNull());
    }
  }

  @Test
  void anAddressAboveFourGibibytesRoundTrips() throws Exception {
    long address = module("high");
    assertTrue(Long.compareUnsigned(address, 0xFFFFFFFFL) > 0, Long.toHexString(address));
    assertEquals("high", new IDCDModule(address).GDICOGetIdentifier());
    Object wrapper = JniTestBed.createWrapper(WORKSPACE, address);
    assertEquals(address, TestLoaders.nativeAddress(wrapper));
    assertEquals(address, JniTestBed.addressOf(wrapper));
  }

  @Test
  void anObjectWithoutTheFieldHasNoAddressAndLeavesNoException() {
    assertEquals(0L, JniTestBed.addressOf(new Object()));
    assertEquals(0L, JniTestBed.addressOf(new Version((short) 1, (short) 5, (short) 9, (short) 0)));
    assertEquals(0L, JniTestBed.addressOf(null));
    assertEquals(0L, JniTestBed.addressOf(new IDCDModule(0)));
  }

  @ParameterizedTest
  @ValueSource(strings = {"0 1", "1 0", "0 0 1 1 0 1"})
  void anAddressTakesTheLongConstructorAndNoneTheEmptyOneInAnyOrder(String order) {
    long address = module("probe");
    for (String step : order.split(" ")) {
      long given = step.equals("1") ? address : 0;
      ConstructorProbe probe = (ConstructorProbe) JniTestBed.createWrapper("gditest/jni/ConstructorProbe", given);
      assertEquals(given == 0 ? "()V" : "(J)V", probe.constructor);
      assertEquals(given, probe.address());
    }
  }

  @Test
  void insertingAMappedAddressKeepsTheOldPeer() {
    long address = module("mapped");
    IDCDModule first = new IDCDModule(address);
    IDCDModule second = new IDCDModule(address);
    int live = JniTestBed.liveGlobalObjects();
    assertTrue(JniTestBed.mapInsert(address, first));
    assertTrue(JniTestBed.mapInsert(address, second));
    assertSame(first, JniTestBed.mapFind(address));
    assertEquals(live + 1, JniTestBed.liveGlobalObjects(), "the refused peer is gone");

    assertFalse(JniTestBed.mapInsert(0, first));
    assertFalse(JniTestBed.mapInsert(address + 8, null));
    assertNull(JniTestBed.mapFind(address + 8));

    JniTestBed.mapUnmapAndDelete(address);
    assertNull(JniTestBed.mapFind(address));
    assertEquals(live, JniTestBed.liveGlobalObjects());
  }

  @Test
  void aPeerFoundStaysValidWhileItIsUnmappedAndDeleted() {
    long address = module("found");
    IDCDModule peer = new IDCDModule(address);
    int live = JniTestBed.liveGlobalObjects();
    assertTrue(JniTestBed.mapInsert(address, peer));
    assertSame(peer, JniTestBed.mapFindAcrossDelete(address));
    assertNull(JniTestBed.mapFind(address));
    assertEquals(live, JniTestBed.liveGlobalObjects(), "released with the last share");
  }

  @Test
  void findersOnAnotherThreadRaceUnmappingWithoutTouchingAFreedPeer() {
    long address = module("race");
    int live = JniTestBed.liveGlobalObjects();
    int size = JniTestBed.mapSize();
    assertTrue(JniTestBed.raceFindAndDelete(new IDCDModule(address), 2000) >= 0);
    assertEquals(size, JniTestBed.mapSize());
    assertEquals(live, JniTestBed.liveGlobalObjects());
  }

  @ParameterizedTest
  @ValueSource(longs = {0, 0x7f0012345678L})
  void theTypedConstructorsMakeTheValueClassesWithOrWithoutAnAddress(long address) {
    Version version = (Version) JniTestBed.makeVersion(address, (short) 1, (short) 5, (short) 0xFFFF, (short) 0);
    assertEquals("1.5.65535.0", version.toString());

    GDIIDENT ident = (GDIIDENT) JniTestBed.makeIdent(address, -1, "Morvik".getBytes(StandardCharsets.UTF_8),
                                                     0x01020304, HexFormat.of().parseHex("b0"));
    assertEquals(-1L, ident.getDeviceVersion(), "widened with sign");
    assertEquals("Morvik", ident.getDriverName());
    assertEquals(0x01020304L, ident.getDriverVersion());
    assertEquals("\u00b0", ident.getFactory());

    GDIENUMERATIONMEMBER member = (GDIENUMERATIONMEMBER) JniTestBed.makeEnumMember(
        address, (short) -2, "off".getBytes(StandardCharsets.UTF_8));
    assertEquals(-2, member.getValue());
    assertEquals("off", member.getName());

    GDISTAT stat = (GDISTAT) JniTestBed.makeStat(address, new short[] {1, 2, 3, 0}, new int[] {-1, 5, 6},
                                                 "ready".getBytes(StandardCharsets.UTF_8));
    assertEquals(1, stat.getLog());
    assertEquals(2, stat.getPhys());
    assertEquals(3, stat.getPhase());
    assertEquals(0, stat.getReserved());
    assertEquals(-1, stat.getQual());
    assertEquals(5, stat.getGrade());
    assertEquals(6, stat.getCode());
    assertEquals("ready", stat.getText());
  }

  @Test
  void aStaticMemberAndTheMethodsOfAnExistingObject() {
    Object async = JniTestBed.staticMember("tolv22/enums/GDICOMMTYPE", "gdictASYNC", "Ltolv22/enums/GDICOMMTYPE;");
    assertSame(GDICOMMTYPE.gdictASYNC, async);
    assertEquals(1, JniTestBed.callIntMethod(async, "ordinal"));
    assertEquals("gdictASYNC", JniTestBed.callStringMethod(async, "toString"));
  }

  @ParameterizedTest
  @CsvSource(delimiter = '|', value = {
      "field   | gdictNONE | JAVA : Static object field not found : tolv22/enums/GDICOMMTYPE::gdictNONE(Ltolv22/enums/GDICOMMTYPE;)",
      "class   | gdictSYNC | JAVA : Missing class : tolv22/enums/NOSUCH",
      "null    | ordinal   | JNI : Calling of method failed : (null object) : ordinal()I",
      "method  | size      | JAVA : Didn't find method : :size()I"})
  void aFailedLookupRaisesItsText(String failing, String name, String message) {
    GDIError error = assertThrows(GDIError.class, () -> {
      switch (failing) {
        case "field" -> JniTestBed.staticMember("tolv22/enums/GDICOMMTYPE", name, "Ltolv22/enums/GDICOMMTYPE;");
        case "class" -> JniTestBed.staticMember("tolv22/enums/NOSUCH", name, "Ltolv22/enums/NOSUCH;");
        case "null" -> JniTestBed.callIntMethod(null, name);
        default -> JniTestBed.callIntMethod(GDICOMMTYPE.gdictSYNC, name);
      }
    });
    assertEquals(message, error.getMessage());
  }
}
