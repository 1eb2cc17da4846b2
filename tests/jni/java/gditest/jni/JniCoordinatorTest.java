package gditest.jni;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertInstanceOf;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.util.ArrayList;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.MethodOrderer;
import org.junit.jupiter.api.Order;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestMethodOrder;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;
import tolv22.enums.ACCEPTOCCURED;
import tolv22.enums.COMOBJECTTYPE;
import tolv22.enums.DATAINSTANCEVERSION;
import tolv22.enums.GDIACCRIGHTS;
import tolv22.enums.GDICOMMTYPE;
import tolv22.enums.GDIDATATYPE;
import tolv22.enums.GDISEQUENCETYPE;
import tolv22.enums.INFREPORTOCCURED;
import tolv22.errors.GDICOError;
import tolv22.errors.GDIDDError;
import tolv22.errors.GDIError;
import tolv22.errors.GDIVersionMismatch;
import tolv22.internals.interfaces.IGDICoordinator;
import tolv22.internals.interfaces.IGDIWorkSpace;
import tolv22.types.Version;

/** The coordinator singleton, its exports and the enum tables. */
class JniCoordinatorTest {
  private static final long BINDING_WORD = 0x020E0000L;

  private static IGDICoordinator s_coordinator;
  private static long s_native;
  private final List<Long> m_items = new ArrayList<>();

  @BeforeAll
  static void makeTheCoordinator() {
    s_coordinator = new IGDICoordinator();
    s_native = FakeCoordinator.coordinator();
  }

  @BeforeEach
  void useApplicationLoader() {
    JniTestBed.useApplicationLoader();
  }

  @AfterEach
  void deleteItems() {
    m_items.forEach(FakeCoordinator::delete);
  }

  private long item(long address) {
    m_items.add(address);
    return address;
  }

  @Test
  void createObjectAnswersTheBindingVersionWordAndKeepsTheOneCoordinator() {
    assertNotEquals(0L, s_native);
    assertEquals(BINDING_WORD, s_coordinator.CreateObject());
    assertEquals(BINDING_WORD, new IGDICoordinator().CreateObject());
    assertEquals(s_native, FakeCoordinator.coordinator());
  }

  @Test
  void theVersionQueriesPassTheirNamesAndGiveTheFourNumbers() {
    FakeCoordinator.setNumbers(s_native, "GDICOGetPAVersion", new long[] {4, 4, 0, 1});
    FakeCoordinator.setNumbers(s_native, "GDICOGetPAExtVersion", new long[] {3, 0, 65535, 2});
    FakeCoordinator.setNumbers(s_native, "GDICOGetDriverVersion", new long[] {2, 1, 0, 7});
    assertEquals("2.14.0.0", s_coordinator.GDICOGetVersionOfCoordinatorJni().toString());
    assertEquals("1.5.9.0", s_coordinator.GDICOGetVersionOfCoordinatorNative().toString());
    assertEquals("4.4.0.1", s_coordinator.GDICOGetVersionOfPlatformAdapter().toString());
    assertEquals("3.0.65535.2", s_coordinator.GDICOGetVersionOfExtension("GDI_EIP:3.0").toString());
    assertEquals("GDI_EIP:3.0", FakeCoordinator.recordedText(s_native, "GDICOGetPAExtVersion"));
    assertEquals("2.1.0.7", s_coordinator.GDICOGetVersionOfDeviceDriver("libMorvik_Device.so", null).toString());
    assertEquals("libMorvik_Device.so\n", FakeCoordinator.recordedText(s_native, "GDICOGetDriverVersion"));
  }

  @Test
  void aDriverErrorOfTheDriverVersionIsAGDIDDErrorOfZeros() {
    FakeCoordinator.setResult(s_native, "GDICOGetDriverVersion", (short) -1008);
    try {
      GDIDDError error = assertThrows(GDIDDError.class, () -> s_coordinator.GDICOGetVersionOfDeviceDriver("a", "b"));
      assertEquals(0, error.getReturncode());
      assertEquals(0, error.getQual());
      assertEquals(0, error.getGrade());
      assertEquals(0, error.getCode());
      assertEquals("", error.getText());
    } finally {
      FakeCoordinator.setResult(s_native, "GDICOGetDriverVersion", (short) 0);
    }
  }

  @ParameterizedTest
  @CsvSource({"GDICOGetPAVersion, -209", "GDICOGetPAExtVersion, -1021", "GDICOGetDriverVersion, -1004"})
  void anotherResultOfAVersionQueryIsAGDICOError(String method, short result) {
    FakeCoordinator.setResult(s_native, method, result);
    try {
      GDICOError error = assertThrows(GDICOError.class, () -> {
        switch (method) {
          case "GDICOGetPAVersion" -> s_coordinator.GDICOGetVersionOfPlatformAdapter();
          case "GDICOGetPAExtVersion" -> s_coordinator.GDICOGetVersionOfExtension("x");
          default -> s_coordinator.GDICOGetVersionOfDeviceDriver("x", "y");
        }
      });
      assertEquals(result, error.getErrorCode());
    } finally {
      FakeCoordinator.setResult(s_native, method, (short) 0);
    }
  }

  @ParameterizedTest
  @CsvSource(delimiter = '|', value = {
      "GDICOGetVersion | CPP (GDICoordinator::GDICOGetVersion) : throws an unexpected exception.",
      "GDICOStartMonitor | CPP (GDICoordinator::GDICOStartMonitor) : throws an unexpected exception.",
      "GDICOCreateGDIWorkSpace | CPP (GDICoordinator::GDICOCreateGDIWorkSpace) : Creation of workspace throws an unexpected exception."})
  void aNativeExceptionOfTheCoordinatorRaisesItsOwnText(String method, String message) {
    FakeCoordinator.throwFrom(s_native, method);
    try {
      GDIError error = assertThrows(GDIError.class, () -> {
        switch (method) {
          case "GDICOGetVersion" -> s_coordinator.GDICOGetVersionOfCoordinatorNative();
          case "GDICOStartMonitor" -> s_coordinator.GDICOStartMonitor("log");
          default -> s_coordinator.GDICOCreateGDIWorkSpace(1);
        }
      });
      assertEquals(message, error.getMessage());
    } finally {
      FakeCoordinator.setResult(s_native, method, (short) 0);
    }
  }

  @Test
  void theMonitorGetsItsPathAndNullIsEmpty() {
    s_coordinator.GDICOStartMonitor("/tmp/monitor.log");
    assertEquals("/tmp/monitor.log", FakeCoordinator.recordedText(s_native, "GDICOStartMonitor"));
    s_coordinator.GDICOStartMonitor(null);
    assertEquals("", FakeCoordinator.recordedText(s_native, "GDICOStartMonitor"));
    s_coordinator.GDICOStopMonitor();
  }

  @Test
  void aWorkspaceGetsTheLow32BitsOfItsTimeOutAndNoFurtherCallbacks() {
    IGDIWorkSpace workspace = s_coordinator.GDICOCreateGDIWorkSpace((1L << 32) + 5);
    long address = item(JniTestBed.addressOf(workspace));
    assertEquals("5\n0\n0\n0", FakeCoordinator.recordedText(s_native, "GDICOCreateGDIWorkSpace"));
    assertSame(workspace, JniTestBed.mapFind(address), "mapped at creation");
    s_coordinator.GDICODeleteGDIWorkSpace(workspace);
  }

  @Test
  void theWorkspaceIteratorIsOneJavaObject() {
    assertSame(s_coordinator.GDICOGetGDIWorkSpaceIterator(), s_coordinator.GDICOGetGDIWorkSpaceIterator());
  }

  @Test
  void deletingAWorkspaceNotCreatedHereRaisesMissingMappedNativeObject() {
    IGDIWorkSpace stranger = new IGDIWorkSpace(item(FakeCoordinator.newObject("GDIWorkSpace", 0)));
    int deletes = FakeCoordinator.callCount(s_native, "GDICODeleteGDIWorkSpace");
    for (IGDIWorkSpace workspace : new IGDIWorkSpace[] {stranger, new IGDIWorkSpace(), null}) {
      GDIError error = assertThrows(GDIError.class, () -> s_coordinator.GDICODeleteGDIWorkSpace(workspace));
      assertEquals("JNI (GDICoordinator::GDICODeleteGDIWorkSpace) : Missing mapped native object (GDIWorkSpace)",
                   error.getMessage());
    }
    assertEquals(deletes, FakeCoordinator.callCount(s_native, "GDICODeleteGDIWorkSpace"));
  }

  @Test
  void aDeletedWorkspaceNoLongerLeadsToTheCoordinatorObject() {
    IGDIWorkSpace workspace = s_coordinator.GDICOCreateGDIWorkSpace(100);
    long address = item(JniTestBed.addressOf(workspace));
    int mapped = JniTestBed.mapSize();
    s_coordinator.GDICODeleteGDIWorkSpace(workspace);
    assertEquals(Long.toString(address), FakeCoordinator.recordedText(s_native, "GDICODeleteGDIWorkSpace"));
    assertEquals(mapped - 1, JniTestBed.mapSize());
    assertEquals(0L, JniTestBed.addressOf(workspace));

    GDIError again = assertThrows(GDIError.class, workspace::GDICOGetIdentifier);
    assertEquals("JNI (DCDBaseItem::GDICOGetIdentifier) : Missing mapped native object (DCDBaseItem)",
                 again.getMessage());
    GDIError twice = assertThrows(GDIError.class, () -> s_coordinator.GDICODeleteGDIWorkSpace(workspace));
    assertEquals("JNI (GDICoordinator::GDICODeleteGDIWorkSpace) : Missing mapped native object (GDIWorkSpace)",
                 twice.getMessage());
  }

  @Test
  void aRefusedDeleteIsAGDICOErrorAndTheWorkspaceIsNoLongerMapped() {
    IGDIWorkSpace workspace = s_coordinator.GDICOCreateGDIWorkSpace(100);
    long address = item(JniTestBed.addressOf(workspace));
    FakeCoordinator.setResult(s_native, "GDICODeleteGDIWorkSpace", (short) -1021);
    try {
      GDICOError error = assertThrows(GDICOError.class, () -> s_coordinator.GDICODeleteGDIWorkSpace(workspace));
      assertEquals(-1021, error.getErrorCode());
      assertNull(JniTestBed.mapFind(address));
      assertEquals(address, JniTestBed.addressOf(workspace), "the coordinator kept it");
    } finally {
      FakeCoordinator.setResult(s_native, "GDICODeleteGDIWorkSpace", (short) 0);
    }
  }

  static Stream<Arguments> enums() {
    return Stream.of(Arguments.of("ACCEPTOCCURED", ACCEPTOCCURED.values(), 3),
                     Arguments.of("COMOBJECTTYPE", COMOBJECTTYPE.values(), 3),
                     Arguments.of("DATAINSTANCEVERSION", DATAINSTANCEVERSION.values(), 11),
                     Arguments.of("GDIACCRIGHTS", GDIACCRIGHTS.values(), 3),
                     Arguments.of("GDICOMMTYPE", GDICOMMTYPE.values(), 3),
                     Arguments.of("GDISEQUENCETYPE", GDISEQUENCETYPE.values(), 3),
                     Arguments.of("INFREPORTOCCURED", INFREPORTOCCURED.values(), 3));
  }

  @ParameterizedTest
  @MethodSource("enums")
  void everyTableHoldsItsConstantsAtTheirValuesAndRaisesBeyondItsBound(String table, Enum<?>[] constants,
                                                                        int bound) {
    for (Enum<?> constant : constants) {
      assertSame(constant, JniTestBed.enumOf(table, constant.ordinal()));
    }
    assertNull(JniTestBed.enumOf(table, bound), "no constant there, and no error");
    GDIError error = assertThrows(GDIError.class, () -> JniTestBed.enumOf(table, bound + 1));
    assertEquals("CPP (" + tableClass(table) + "::IGetJEnum) : enum value out of limits (" + (bound + 1) + "/" + bound
                     + ")",
                 error.getMessage());
  }

  private static String tableClass(String table) {
    return switch (table) {
      case "ACCEPTOCCURED" -> "CJNIAcceptOccured";
      case "COMOBJECTTYPE" -> "CJNIComObjectType";
      case "DATAINSTANCEVERSION" -> "CJNIDataInstanceVersion";
      case "GDIACCRIGHTS" -> "CJNIGDIAccRights";
      case "GDICOMMTYPE" -> "CJNIGDIComType";
      case "GDISEQUENCETYPE" -> "CJNIGDISequenceType";
      default -> "CJNIInfReportOccured";
    };
  }

  @Test
  void dataTypesAreAtTheirValuesWithGapsBetween() {
    for (GDIDATATYPE type : GDIDATATYPE.values()) {
      assertSame(type, JniTestBed.enumOf("GDIDATATYPE", type.value()));
    }
    assertNull(JniTestBed.enumOf("GDIDATATYPE", 10));
    GDIError error = assertThrows(GDIError.class, () -> JniTestBed.enumOf("GDIDATATYPE", 32));
    assertEquals("CPP (CJNIGDIDataType::IGetJEnum) : enum value out of limits (32/31)", error.getMessage());
    assertThrows(GDIError.class, () -> JniTestBed.enumOf("GDIDATATYPE", -1));
  }

  @ParameterizedTest
  @CsvSource({"0, 0", "1, 1", "3, 0"})
  void theComTypeOfAnOrdinal(int ordinal, int value) {
    assertEquals(value, JniTestBed.comTypeOf(ordinal, true));
  }

  @ParameterizedTest
  @ValueSource(ints = {4, -1})
  void anOrdinalBeyondTheComTypeBoundRaisesAndGivesMinusOne(int ordinal) {
    assertEquals(-1, JniTestBed.comTypeOf(ordinal, false));
    GDIError error = assertThrows(GDIError.class, () -> JniTestBed.comTypeOf(ordinal, true));
    assertEquals("CPP (CJNIGDIComType::IGetCEnum) : enum value out of limits (" + ordinal + "/3)", error.getMessage());
  }

  static Stream<Arguments> wrappers() {
    return Stream.of(
        Arguments.of(0, 0, "IGDIDataBaseType"), Arguments.of(1, 0, "IGDIDataChar"),
        Arguments.of(2, 0, "IGDIDataBoolean"), Arguments.of(3, 0, "IGDIDataShort"),
        Arguments.of(4, 0, "IGDIDataUShort"), Arguments.of(5, 0, "IGDIDataEnum"),
        Arguments.of(6, 0, "IGDIDataLong"), Arguments.of(7, 0, "IGDIDataULong"),
        Arguments.of(8, 0, "IGDIDataFloat"), Arguments.of(9, 0, "IGDIDataDouble"),
        Arguments.of(23, 0, "IGDIDataStructure"), Arguments.of(24, 0, "IGDIDataUnion"),
        Arguments.of(25, 0, "IGDIDataUChar"), Arguments.of(30, 0, "IGDIDataDevFuncReference"),
        Arguments.of(21, 25, "IGDIDataUCharSequence"), Arguments.of(21, 23, "IGDIDataSequence"),
        Arguments.of(21, 1, "IGDIDataCharSequence"), Arguments.of(21, 9, "IGDIDataDoubleSequence"),
        Arguments.of(21, 5, "IGDIDataSequence"), Arguments.of(20, 2, "IGDIDataBooleanArray"),
        Arguments.of(20, 7, "IGDIDataULongArray"), Arguments.of(20, 25, "IGDIDataUCharArray"),
        Arguments.of(20, 21, "IGDIDataArray"), Arguments.of(20, 30, "IGDIDataArray"));
  }

  @ParameterizedTest
  @MethodSource("wrappers")
  void aValueIsWrappedByTheClassOfItsType(int type, int elementType, String wrapper) {
    long value = item(FakeCoordinator.newValue(type, elementType));
    Object wrapped = JniTestBed.unionObjectOf(value);
    assertEquals("tolv22.internals.interfaces." + wrapper, wrapped.getClass().getName());
    assertEquals(value, JniTestBed.addressOf(wrapped));
  }

  @Test
  void anElementTypeThatCannotBeReadKeepsTheContainerWrapper() {
    long sequence = item(FakeCoordinator.newValue(21, 3));
    FakeCoordinator.setResult(sequence, "GDIDATAGetElementType", (short) -1021);
    assertEquals("tolv22.internals.interfaces.IGDIDataSequence",
                 JniTestBed.unionObjectOf(sequence).getClass().getName());
  }

  @ParameterizedTest
  @CsvSource({"10, (10/31)", "31, (31/31)", "32, (32/31)"})
  void aTypeWithoutAWrapperRaisesOutOfLimits(int type, String tail) {
    long value = item(FakeCoordinator.newValue(type, 0));
    GDIError error = assertThrows(GDIError.class, () -> JniTestBed.unionObjectOf(value));
    assertEquals("CPP (CJNIGDIDataType::IGetJUnionObject) : enum value out of limits " + tail, error.getMessage());
    GDIError zero = assertThrows(GDIError.class, () -> JniTestBed.unionObjectOf(0));
    assertEquals("CPP (CJNIGDIDataType::IGetJUnionObject) : zero argument (GDIDataBaseType) : can't retrieve special "
                     + "type of the zero object!",
                 zero.getMessage());
  }

  /**
   * The binding before its first CreateObject and at a coordinator of another major version. It
   * runs in a virtual machine of its own (the CTest jni_first_coordinator_java), since a coordinator
   * once made stays.
   */
  @TestMethodOrder(MethodOrderer.OrderAnnotation.class)
  static class BeforeTheFirstCreateObject {
    @BeforeEach
    void useApplicationLoader() {
      JniTestBed.useApplicationLoader();
    }

    @Test
    @Order(1)
    void conversionsGiveNullAndZeroWithoutAnError() {
      assertEquals(0L, FakeCoordinator.coordinator());
      assertNull(JniTestBed.enumOf("GDIDATATYPE", 1));
      assertNull(JniTestBed.enumOf("GDICOMMTYPE", 1));
      assertEquals(0, JniTestBed.comTypeOf(1, true));
      long value = FakeCoordinator.newValue(25, 0);
      try {
        assertNull(JniTestBed.unionObjectOf(value));
      } finally {
        FakeCoordinator.delete(value);
      }
    }

    @Test
    @Order(2)
    void aCoordinatorOfAnotherMajorVersionIsRefusedUntilOneOfVersionOneComes() {
      FakeCoordinator.setCoordinatorVersion((short) 2, (short) 0, (short) 0, (short) 0);
      IGDICoordinator coordinator = (IGDICoordinator) JniTestBed.allocate(IGDICoordinator.class);
      Object[] created = JniTestBed.callCreateObject(coordinator);
      assertEquals(BINDING_WORD, created[0]);
      GDIVersionMismatch mismatch = assertInstanceOf(GDIVersionMismatch.class, created[1]);
      assertEquals("Native Coordinator Version mismatch (Version 2.0.0.0 - Required 1.5.9.0)", mismatch.getMessage());
      assertEquals(0L, FakeCoordinator.coordinator(), "the coordinator of version 2 was destroyed");
      assertNull(JniTestBed.enumOf("GDIDATATYPE", 1), "no tables were built");

      GDIError error = assertThrows(GDIError.class, () -> coordinator.GDICOStartMonitor("log"));
      assertEquals(GDIError.class, error.getClass());
      assertEquals("JNI (GDICoordinator::GDICOStartMonitor) : Missing mapped native object (GDICoordinator)",
                   error.getMessage());

      FakeCoordinator.setCoordinatorVersion((short) 1, (short) 5, (short) 9, (short) 0);
      created = JniTestBed.callCreateObject(coordinator);
      assertEquals(BINDING_WORD, created[0]);
      assertNull(created[1]);
      assertNotEquals(0L, FakeCoordinator.coordinator());
      assertSame(GDIDATATYPE.gdidt_Char, JniTestBed.enumOf("GDIDATATYPE", 1));
      Version version = coordinator.GDICOGetVersionOfCoordinatorNative();
      assertEquals("1.5.9.0", version.toString());
    }
  }
}
