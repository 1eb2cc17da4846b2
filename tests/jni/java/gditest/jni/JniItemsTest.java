package gditest.jni;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotSame;
import static org.junit.jupiter.api.Assertions.assertNull;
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
import tolv22.enums.COMOBJECTTYPE;
import tolv22.enums.GDIACCRIGHTS;
import tolv22.errors.GDICOError;
import tolv22.errors.GDIError;
import tolv22.internals.interfaces.IDCDComObject;
import tolv22.internals.interfaces.IDCDDeviceFunction;
import tolv22.internals.interfaces.IDCDModule;
import tolv22.internals.interfaces.IGDICoordinator;
import tolv22.internals.interfaces.IGDIDataBaseType;

/** The exports of the described items: modules, device functions, communication objects. */
class JniItemsTest {
  private final List<Long> m_items = new ArrayList<>();
  private long m_module;
  private long m_connection;

  @BeforeAll
  static void makeTheCoordinator() {
    new IGDICoordinator();
  }

  @BeforeEach
  void makeAModule() {
    JniTestBed.useApplicationLoader();
    m_module = item(FakeCoordinator.newModule("VD"));
    m_connection = item(FakeCoordinator.newObject("GDIDeviceConnection", 0));
    FakeCoordinator.setOutput(m_module, "GDICOCreateDeviceConnection", m_connection);
  }

  @AfterEach
  void deleteItems() {
    m_items.forEach(FakeCoordinator::delete);
  }

  private long item(long address) {
    m_items.add(address);
    return address;
  }

  static Stream<Arguments> names() {
    return Stream.of(Arguments.of("a".repeat(511), true), Arguments.of("a".repeat(512), false),
                     Arguments.of("\u00e9".repeat(255) + "a", true), Arguments.of("\u00e9".repeat(256), false),
                     Arguments.of("\u20ac".repeat(170) + "a", true), Arguments.of("\u20ac".repeat(171), false),
                     Arguments.of("", true));
  }

  @ParameterizedTest
  @MethodSource("names")
  void anInstanceNameOfAtMost511BytesReachesTheCoordinator(String name, boolean passes) {
    IDCDModule module = new IDCDModule(m_module);
    if (passes) {
      Object connection = module.GDICOCreateDeviceConnection(name, null, null);
      assertEquals("tolv22.internals.interfaces.IGDIDeviceConnection", connection.getClass().getName());
      assertEquals(m_connection, JniTestBed.addressOf(connection));
      assertEquals("0\n" + name, new String(FakeCoordinator.recorded(m_module, "GDICOCreateDeviceConnection"),
                                            StandardCharsets.UTF_8));
      assertEquals("0", FakeCoordinator.recordedText(m_module, "GDICOCreateDeviceConnection.parameters"));
    } else {
      GDIError error = assertThrows(GDIError.class, () -> module.GDICOCreateDeviceConnection(name, null, null));
      assertEquals("JAVA (DCDModule::GDICOCreateDeviceConnection) : Instance name too large (max.len = 511)",
                   error.getMessage());
      assertEquals(0, FakeCoordinator.callCount(m_module, "GDICOCreateDeviceConnection"));
    }
  }

  @Test
  void aNullNameIsEmptyAndTheCreateParametersPassTheirAddress() {
    long value = item(FakeCoordinator.newValue(23, 0));
    new IDCDModule(m_module).GDICOCreateDeviceConnection(null, new IGDIDataBaseType(value), null);
    assertEquals("0\n", FakeCoordinator.recordedText(m_module, "GDICOCreateDeviceConnection"));
    assertEquals(Long.toString(value),
                 FakeCoordinator.recordedText(m_module, "GDICOCreateDeviceConnection.parameters"));

    GDIError error = assertThrows(GDIError.class, () -> new IDCDModule(m_module).GDICOCreateDeviceConnection(
        "x", new IGDIDataBaseType(), null));
    assertEquals("JNI (DCDModule::GDICOCreateDeviceConnection) : Missing mapped native object (GDIDataBaseType)",
                 error.getMessage());
    assertEquals(1, FakeCoordinator.callCount(m_module, "GDICOCreateDeviceConnection"));
  }

  @Test
  void aHolderIsFilledWhenTheConnectionIsMadeAndThrownOnADriverError() {
    CountingHolder holder = new CountingHolder();
    Object connection = new IDCDModule(m_module).GDICOCreateDeviceConnection("VD1", null, holder);
    assertEquals(m_connection, JniTestBed.addressOf(connection));
    assertEquals(1, holder.sets);
    assertEquals(0, holder.getReturncode());
    assertEquals("", holder.getText());

    FakeCoordinator.setResult(m_module, "GDICOCreateDeviceConnection", (short) -1008);
    FakeCoordinator.setError(m_module, "GDICOCreateDeviceConnection", (short) -5, (short) 1, (short) 2, (short) 3,
                             "no link".getBytes(StandardCharsets.UTF_8));
    CountingHolder failing = new CountingHolder();
    assertSame(failing, assertThrows(CountingHolder.class,
                                     () -> new IDCDModule(m_module).GDICOCreateDeviceConnection("VD1", null, failing)));
    assertEquals(-5, failing.getReturncode());
    assertEquals("no link", failing.getText());
  }

  @Test
  void aConnectionMissingAfterSuccessIsAZeroObjectError() {
    FakeCoordinator.setOutput(m_module, "GDICOCreateDeviceConnection", 0);
    GDIError error = assertThrows(GDIError.class,
                                  () -> new IDCDModule(m_module).GDICOCreateDeviceConnection("VD1", null, null));
    assertEquals("CPP (DCDModule::GDICOCreateDeviceConnection) : returned zero object but non error.",
                 error.getMessage());
  }

  @ParameterizedTest
  @CsvSource({"0, 0, gdicot_Attribute, gdiarReadWrite", "1, 1, gdicot_Parameter, gdiarReadOnly",
              "0, 1, gdicot_Attribute, gdiarReadOnly"})
  void typeAndAccessRightsComeFromOnePropertiesCallEach(long type, long rights, COMOBJECTTYPE expectedType,
                                                        GDIACCRIGHTS expectedRights) {
    long comObject = item(FakeCoordinator.newObject("DCDComObject", 0));
    FakeCoordinator.setNumbers(comObject, "GDICOGetProperties", new long[] {type, rights});
    IDCDComObject peer = new IDCDComObject(comObject);
    assertSame(expectedType, peer.GDICOGetType());
    assertEquals(1, FakeCoordinator.callCount(comObject, "GDICOGetProperties"));
    assertSame(expectedRights, peer.GDICOGetAccessRights());
    assertEquals(2, FakeCoordinator.callCount(comObject, "GDICOGetProperties"));

    FakeCoordinator.setResult(comObject, "GDICOGetProperties", (short) -1021);
    assertEquals(-1021, assertThrows(GDICOError.class, peer::GDICOGetType).getErrorCode());
  }

  static Stream<Arguments> iterators() {
    return Stream.of(
        Arguments.of("DCDDeviceFunction", "GDICOGetDCDOperationIterator", "IDCDOperationIterator",
                     (Function<Long, Object>) address -> new IDCDDeviceFunction(address).GDICOGetDCDOperationIterator()),
        Arguments.of("DCDDeviceFunction", "GDICOGetDCDComObjIterator", "IDCDComObjectIterator",
                     (Function<Long, Object>) address -> new IDCDDeviceFunction(address).GDICOGetDCDComObjIterator()),
        Arguments.of("DCDModule", "GDICOGetDCDDevFuncIterator", "IDCDDevFuncIterator",
                     (Function<Long, Object>) address -> new IDCDModule(address).GDICOGetDCDDevFuncIterator()));
  }

  @ParameterizedTest
  @MethodSource("iterators")
  void everyIteratorCallGivesANewJavaObjectOfTheOneIterator(String kind, String method, String wrapper,
                                                            Function<Long, Object> call) {
    long owner = item(FakeCoordinator.newObject(kind, 0));
    long iterator = item(FakeCoordinator.newObject(wrapper.substring(1), 0));
    FakeCoordinator.setOutput(owner, method, iterator);
    Object first = call.apply(owner);
    Object second = call.apply(owner);
    assertNotSame(first, second);
    assertEquals("tolv22.internals.interfaces." + wrapper, first.getClass().getName());
    assertEquals(iterator, JniTestBed.addressOf(first));
    assertEquals(iterator, JniTestBed.addressOf(second));

    FakeCoordinator.setOutput(owner, method, 0);
    GDIError error = assertThrows(GDIError.class, () -> call.apply(owner));
    assertEquals("CPP (" + kind + "::" + method + ") : returned zero object but non error.", error.getMessage());
    FakeCoordinator.setResult(owner, method, (short) -3002);
    assertEquals(-3002, assertThrows(GDICOError.class, () -> call.apply(owner)).getErrorCode());
  }

  @ParameterizedTest
  @CsvSource({"21, 25, IGDIDataUCharSequence", "21, 23, IGDIDataSequence", "25, 0, IGDIDataUChar",
              "20, 8, IGDIDataFloatArray", "23, 0, IGDIDataStructure"})
  void connectingDataIsWrappedByItsType(int type, int elementType, String wrapper) {
    long value = item(FakeCoordinator.newValue(type, elementType));
    FakeCoordinator.setOutput(m_module, "GDICOGetConnectingData", value);
    Object data = new IDCDModule(m_module).GDICOGetConnectingData();
    assertEquals("tolv22.internals.interfaces." + wrapper, data.getClass().getName());
    assertEquals(value, JniTestBed.addressOf(data));
  }

  @Test
  void noConnectingDataIsNullWithoutAnError() {
    assertNull(new IDCDModule(m_module).GDICOGetConnectingData());
  }

  @Test
  void mappedConnectingDataComesBackAsItsPeer() {
    long value = item(FakeCoordinator.newValue(6, 0));
    FakeCoordinator.setOutput(m_module, "GDICOGetConnectingData", value);
    IGDIDataBaseType peer = new IGDIDataBaseType(value);
    JniTestBed.mapInsert(value, peer);
    try {
      assertSame(peer, new IDCDModule(m_module).GDICOGetConnectingData());
    } finally {
      JniTestBed.mapUnmapAndDelete(value);
    }
  }

  static Stream<Arguments> withoutAddress() {
    IDCDModule module = new IDCDModule(0);
    IDCDComObject comObject = new IDCDComObject(0);
    IDCDDeviceFunction function = new IDCDDeviceFunction(0);
    return Stream.of(
        Arguments.of((Runnable) module::GDICOGetConnectingData,
                     "JNI (DCDModule::GDICOGetConnectingData) : Missing mapped native object (DCDModule)"),
        Arguments.of((Runnable) module::GDICOGetDCDDevFuncIterator,
                     "JNI (DCDModule::GDICOGetDCDDevFuncIterator) : Missing mapped native object (DCDModule)"),
        Arguments.of((Runnable) () -> module.GDICOCreateDeviceConnection("x", null, null),
                     "JNI (DCDModule::GDICOCreateDeviceConnection) : Missing mapped native object (DCDModule)"),
        Arguments.of((Runnable) comObject::GDICOGetType,
                     "JNI (DCDComObject::GDICOGetType) : Missing mapped native object (DCDComObject)"),
        Arguments.of((Runnable) comObject::GDICOGetAccessRights,
                     "JNI (DCDComObject::GDICOGetAccessRights) : Missing mapped native object (DCDComObject)"),
        Arguments.of((Runnable) function::GDICOGetDCDComObjIterator,
                     "JNI (DCDDeviceFunction::GDICOGetDCDComObjIterator) : Missing mapped native object (DCDDeviceFunction)"),
        Arguments.of((Runnable) function::GDICOGetDCDOperationIterator,
                     "JNI (DCDDeviceFunction::GDICOGetDCDOperationIterator) : Missing mapped native object (DCDDeviceFunction)"));
  }

  @ParameterizedTest
  @MethodSource("withoutAddress")
  void everyExportOfAPeerWithoutAddressRaisesItsMissingObjectText(Runnable call, String message) {
    assertEquals(message, assertThrows(GDIError.class, call::run).getMessage());
  }

  @Test
  void aNativeExceptionOfAnItemRaisesTheUnexpectedExceptionText() {
    FakeCoordinator.throwFrom(m_module, "GDICOGetConnectingData");
    GDIError error = assertThrows(GDIError.class, () -> new IDCDModule(m_module).GDICOGetConnectingData());
    assertEquals("CPP (DCDModule::GDICOGetConnectingData) : throws an unexpected exception.", error.getMessage());
  }
}
