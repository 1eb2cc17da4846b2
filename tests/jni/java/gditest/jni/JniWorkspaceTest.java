package gditest.jni;

import static org.junit.jupiter.api.Assertions.assertDoesNotThrow;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotSame;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.function.Function;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;
import tolv22.errors.GDICOError;
import tolv22.errors.GDIDDError;
import tolv22.errors.GDIError;
import tolv22.internals.interfaces.IGDICoordinator;
import tolv22.internals.interfaces.IGDIDeviceConnection;
import tolv22.internals.interfaces.IGDIDeviceFunction;
import tolv22.internals.interfaces.IGDIWorkSpace;
import tolv22.types.GDIDDReturn;
import tolv22.types.GDIIDENT;

/** The workspace's exports. */
class JniWorkspaceTest {
  private final List<Long> m_items = new ArrayList<>();
  private long m_address;
  private IGDIWorkSpace m_workspace;

  @BeforeAll
  static void makeTheCoordinator() {
    new IGDICoordinator();
  }

  @BeforeEach
  void makeAWorkspace() {
    JniTestBed.useApplicationLoader();
    m_address = item(FakeCoordinator.newObject("GDIWorkSpace", 0));
    m_workspace = new IGDIWorkSpace(m_address);
  }

  @AfterEach
  void deleteItems() {
    m_items.forEach(FakeCoordinator::delete);
  }

  private long item(long address) {
    m_items.add(address);
    return address;
  }

  private String recorded(String method) {
    return FakeCoordinator.recordedText(m_address, method);
  }

  @Test
  void loadDriverPassesItsThreeTextsAndTheDriverAlignment() {
    m_workspace.GDICOLoadDriver("Morvik.dcd", "libMorvik_Device.so", null, null);
    assertEquals("Morvik.dcd\nlibMorvik_Device.so\n\n1", recorded("GDICOLoadDriver"));
  }

  @Test
  void aSuccessfulLoadFillsTheHolderOnceWithZerosAndThrowsNothing() {
    CountingHolder holder = new CountingHolder();
    assertDoesNotThrow(() -> m_workspace.GDICOLoadDriver("a.dcd", "b.so", "en", holder));
    assertEquals(1, holder.sets);
    assertEquals(0, holder.getReturncode());
    assertEquals(0, holder.getQual());
    assertEquals(0, holder.getGrade());
    assertEquals(0, holder.getCode());
    assertEquals("", holder.getText());
  }

  @Test
  void aDriverErrorOfTheLoadThrowsTheHolderAfterSetOrAGDIDDError() {
    FakeCoordinator.setResult(m_address, "GDICOLoadDriver", (short) -1008);
    FakeCoordinator.setError(m_address, "GDICOLoadDriver", (short) -2, (short) 3, (short) 4, (short) 5,
                             "DCD mismatch".getBytes(StandardCharsets.UTF_8));
    CountingHolder holder = new CountingHolder();
    assertSame(holder, assertThrows(CountingHolder.class, () -> m_workspace.GDICOLoadDriver("a", "b", "c", holder)));
    assertEquals(1, holder.sets);
    assertEquals(-2, holder.getReturncode());
    assertEquals("DCD mismatch", holder.getText());

    GDIDDError error = assertThrows(GDIDDError.class, () -> m_workspace.GDICOLoadDriver("a", "b", "c", null));
    assertEquals(GDIDDError.class, error.getClass());
    assertEquals(5, error.getCode());
  }

  @Test
  void anotherResultOfTheLoadIsAGDICOErrorAfterTheHolderWasFilled() {
    FakeCoordinator.setResult(m_address, "GDICOLoadDriver", (short) -209);
    assertEquals(-209, assertThrows(GDICOError.class, () -> m_workspace.GDICOLoadDriver("a", "b", "c", null))
                           .getErrorCode());
    CountingHolder holder = new CountingHolder();
    assertEquals(-209, assertThrows(GDICOError.class, () -> m_workspace.GDICOLoadDriver("a", "b", "c", holder))
                           .getErrorCode());
    assertEquals(1, holder.sets);
  }

  @ParameterizedTest
  @CsvSource({"GDICOExtendWorkspace, 0", "GDICOPrepareInstances, 1"})
  void macroFilesGoWithTheirAlignment(String method, String alignment) {
    if (method.equals("GDICOExtendWorkspace")) {
      m_workspace.GDICOExtendWorkspace("extend.mac", null);
    } else {
      m_workspace.GDICOPrepareInstances("prepare.mac", null);
    }
    assertEquals((method.equals("GDICOExtendWorkspace") ? "extend.mac" : "prepare.mac") + "\n" + alignment,
                 recorded(method));
  }

  @Test
  void identifyKeepsTheSignOfItsNumbers() {
    FakeCoordinator.setNumbers(m_address, "GDICODriverIdentify", new long[] {0xFFFFFFFFL, 0x02010003L});
    FakeCoordinator.setIdentifier(m_address, "Morvik".getBytes(StandardCharsets.UTF_8));
    GDIIDENT ident = m_workspace.GDICODriverIdentify(null);
    assertEquals(-1L, ident.getDeviceVersion());
    assertEquals(0x02010003L, ident.getDriverVersion());
    assertEquals("Morvik", ident.getDriverName());
    assertEquals("Morvik", ident.getFactory());
  }

  static Stream<Arguments> iterators() {
    return Stream.of(
        Arguments.of("GDICOGetDevFuncIterator", "IGDIDevFuncIterator",
                     (Function<IGDIWorkSpace, Object>) IGDIWorkSpace::GDICOGetDevFuncIterator),
        Arguments.of("GDICOGetDeviceConnectionIterator", "IGDIDeviceConnectionIterator",
                     (Function<IGDIWorkSpace, Object>) IGDIWorkSpace::GDICOGetDeviceConnectionIterator),
        Arguments.of("GDICOGetDCDModuleIterator", "IDCDModuleIterator",
                     (Function<IGDIWorkSpace, Object>) IGDIWorkSpace::GDICOGetDCDModuleIterator));
  }

  @ParameterizedTest
  @MethodSource("iterators")
  void eachIteratorCallIsANewJavaObjectOfTheOneIterator(String method, String wrapper,
                                                        Function<IGDIWorkSpace, Object> call) {
    long iterator = item(FakeCoordinator.newObject(wrapper.substring(1), 0));
    FakeCoordinator.setOutput(m_address, method, iterator);
    Object first = call.apply(m_workspace);
    Object second = call.apply(m_workspace);
    assertNotSame(first, second);
    assertEquals("tolv22.internals.interfaces." + wrapper, first.getClass().getName());
    assertEquals(iterator, JniTestBed.addressOf(first));
    assertEquals(iterator, JniTestBed.addressOf(second));

    FakeCoordinator.setOutput(m_address, method, 0);
    assertEquals("CPP (GDIWorkSpace::" + method + ") : returned zero object but non error.",
                 assertThrows(GDIError.class, () -> call.apply(m_workspace)).getMessage());
    FakeCoordinator.setResult(m_address, method, (short) -1003);
    assertEquals(-1003, assertThrows(GDICOError.class, () -> call.apply(m_workspace)).getErrorCode());
  }

  @Test
  void aDeviceFunctionByNameIsItsMappedPeerOrANewOne() {
    long function = item(FakeCoordinator.newObject("GDIDeviceFunction", 0));
    FakeCoordinator.setOutput(m_address, "GDICOGetDevFuncByName", function);
    IGDIDeviceFunction first = m_workspace.GDICOGetDevFuncByName("DF1");
    assertEquals("DF1", recorded("GDICOGetDevFuncByName"));
    assertEquals(function, JniTestBed.addressOf(first));
    assertNotSame(first, m_workspace.GDICOGetDevFuncByName("DF1"));

    IGDIDeviceFunction mapped = new IGDIDeviceFunction(function);
    JniTestBed.mapInsert(function, mapped);
    try {
      assertSame(mapped, m_workspace.GDICOGetDevFuncByName("DF1"));
    } finally {
      JniTestBed.mapUnmapAndDelete(function);
    }
  }

  @Test
  void deletingAConnectionPassesNullOnAndClearsTheDeletedPeer() {
    FakeCoordinator.setResult(m_address, "GDICODeleteDeviceConnection", (short) -1007);
    GDICOError notFound = assertThrows(GDICOError.class, () -> m_workspace.GDICODeleteDeviceConnection(null, null));
    assertEquals(-1007, notFound.getErrorCode());
    assertEquals("0\n0", recorded("GDICODeleteDeviceConnection"));

    GDIError missing = assertThrows(GDIError.class,
                                    () -> m_workspace.GDICODeleteDeviceConnection(new IGDIDeviceConnection(), null));
    assertEquals("JNI (GDIWorkSpace::GDICODeleteDeviceConnection) : Missing mapped native object (GDIDeviceConnection)",
                 missing.getMessage());
    assertEquals(1, FakeCoordinator.callCount(m_address, "GDICODeleteDeviceConnection"));

    FakeCoordinator.setResult(m_address, "GDICODeleteDeviceConnection", (short) 0);
    long connection = item(FakeCoordinator.newObject("GDIDeviceConnection", m_address));
    IGDIDeviceConnection peer = new IGDIDeviceConnection(connection);
    m_workspace.GDICODeleteDeviceConnection(peer, null);
    assertEquals(connection + "\n0", recorded("GDICODeleteDeviceConnection"));
    assertEquals(0L, JniTestBed.addressOf(peer));
    assertEquals("JNI (GDIDeviceConnection::GDICOGetInstanceName) : Missing mapped native object (GDIDeviceConnection)",
                 assertThrows(GDIError.class, peer::GDICOGetInstanceName).getMessage());
  }

  @Test
  void theParameterTextIsTheLowBytesOfAtMost1023Characters() {
    m_workspace.GDICOGetGDIError((short) 1, (short) 2, (short) -3, "x".repeat(1500).toCharArray());
    assertEquals("1\n2\n-3\n" + "x".repeat(1023), recorded("GDICOGetGDIError"));
    m_workspace.GDICOGetGDIError((short) 0, (short) 0, (short) 0, new char[] {'\u0141', 'b', '\u00e9'});
    assertEquals("0\n0\n0\nAb\u00e9", recorded("GDICOGetGDIError"));
    m_workspace.GDICOGetGDIError((short) 0, (short) 0, (short) 0, null);
    assertEquals("0\n0\n0\n", recorded("GDICOGetGDIError"));
  }

  @Test
  void theErrorTextComesBackAsAValueWhateverItsReturnCode() {
    FakeCoordinator.setError(m_address, "GDICOGetGDIError", (short) -1, (short) 7, (short) 8, (short) 9,
                             "Overvoltage".getBytes(StandardCharsets.UTF_8));
    GDIDDReturn text = m_workspace.GDICOGetGDIError((short) 7, (short) 8, (short) 9, "U".toCharArray());
    assertEquals(-1, text.getReturncode());
    assertEquals(7, text.getQual());
    assertEquals("Overvoltage", text.getText());
    FakeCoordinator.setResult(m_address, "GDICOGetGDIError", (short) -1022);
    assertEquals(-1022, assertThrows(GDICOError.class,
                                     () -> m_workspace.GDICOGetGDIError((short) 0, (short) 0, (short) 0, null))
                            .getErrorCode());
  }

  @ParameterizedTest
  @CsvSource(delimiter = '|', value = {
      "GDICOLoadDriver       | CPP (GDIWorkSpace::IGDICOLoadDriver) : throws an unexpected exception.",
      "GDICOUnloadDriver     | CPP (GDIWorkSpace::GDICOUnloadDriver) : throws an unexpected exception.",
      "GDICOExtendWorkspace  | CPP (GDIWorkSpace::GDICOExtendWorkspace) :  throws an unexpected exception.",
      "GDICOPrepareInstances | CPP (GDIWorkSpace::GDICOPrepareInstances) :  throws an unexpected exception.",
      "GDICOGetGDIError      | CPP (GDIWorkSpace::GDICOGetGDIError) :  throws an unexpected exception.",
      "GDICODriverIdentify   | CPP (GDIWorkSpace::GDICODriverIdentify) : throws an unexpected exception."})
  void aNativeExceptionRaisesTheTextOfItsExport(String method, String message) {
    FakeCoordinator.throwFrom(m_address, method);
    GDIError error = assertThrows(GDIError.class, () -> {
      switch (method) {
        case "GDICOLoadDriver" -> m_workspace.GDICOLoadDriver("a", "b", "c", null);
        case "GDICOUnloadDriver" -> m_workspace.GDICOUnloadDriver();
        case "GDICOExtendWorkspace" -> m_workspace.GDICOExtendWorkspace("m", null);
        case "GDICOPrepareInstances" -> m_workspace.GDICOPrepareInstances("m", null);
        case "GDICOGetGDIError" -> m_workspace.GDICOGetGDIError((short) 0, (short) 0, (short) 0, null);
        default -> m_workspace.GDICODriverIdentify(null);
      }
    });
    assertEquals(message, error.getMessage());
  }

  static Stream<Arguments> withoutAddress() {
    IGDIWorkSpace none = new IGDIWorkSpace();
    return Stream.of(
        Arguments.of("IGDICOLoadDriver", (Runnable) () -> none.GDICOLoadDriver("a", "b", "c", null)),
        Arguments.of("GDICOUnloadDriver", (Runnable) none::GDICOUnloadDriver),
        Arguments.of("GDICOGetDevFuncByName", (Runnable) () -> none.GDICOGetDevFuncByName("x")),
        Arguments.of("GDICOGetDevFuncIterator", (Runnable) none::GDICOGetDevFuncIterator),
        Arguments.of("GDICOGetDeviceConnectionIterator", (Runnable) none::GDICOGetDeviceConnectionIterator),
        Arguments.of("GDICOGetDCDModuleIterator", (Runnable) none::GDICOGetDCDModuleIterator),
        Arguments.of("GDICODriverIdentify", (Runnable) () -> none.GDICODriverIdentify(null)),
        Arguments.of("GDICODeleteDeviceConnection", (Runnable) () -> none.GDICODeleteDeviceConnection(null, null)),
        Arguments.of("GDICOExtendWorkspace", (Runnable) () -> none.GDICOExtendWorkspace("m", null)),
        Arguments.of("GDICOGetGDIError", (Runnable) () -> none.GDICOGetGDIError((short) 0, (short) 0, (short) 0, null)),
        Arguments.of("GDICOPrepareInstances", (Runnable) () -> none.GDICOPrepareInstances("m", null)));
  }

  @ParameterizedTest
  @MethodSource("withoutAddress")
  void aWorkspacePeerWithoutAddressRaisesTheTextOfTheExport(String method, Runnable call) {
    assertEquals("JNI (GDIWorkSpace::" + method + ") : Missing mapped native object (GDIWorkSpace)",
                 assertThrows(GDIError.class, call::run).getMessage());
  }
}
