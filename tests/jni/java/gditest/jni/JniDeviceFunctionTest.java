package gditest.jni;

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
import tolv22.errors.GDIError;
import tolv22.internals.interfaces.IGDIComObject;
import tolv22.internals.interfaces.IGDICoordinator;
import tolv22.internals.interfaces.IGDIDeviceConnection;
import tolv22.internals.interfaces.IGDIDeviceFunction;
import tolv22.internals.interfaces.IGDIOperation;

/** The device function's exports. */
class JniDeviceFunctionTest {
  private final List<Long> m_items = new ArrayList<>();
  private long m_connection;
  private long m_address;
  private IGDIDeviceFunction m_function;

  @BeforeAll
  static void makeTheCoordinator() {
    new IGDICoordinator();
  }

  @BeforeEach
  void makeADeviceFunction() {
    JniTestBed.useApplicationLoader();
    m_connection = item(FakeCoordinator.newObject("GDIDeviceConnection", 0));
    m_address = item(FakeCoordinator.newObject("GDIDeviceFunction", m_connection));
    m_function = new IGDIDeviceFunction(m_address);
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
    return new String(FakeCoordinator.recorded(m_address, method), StandardCharsets.UTF_8);
  }

  @ParameterizedTest
  @CsvSource({"GDICOCreateComObject, GDIComObject", "GDICOCreateOperation, GDIOperation"})
  void aCreatedObjectNeedsAnInstanceNameOfAtMost511Bytes(String method, String kind) {
    long object = item(FakeCoordinator.newObject(kind, m_address));
    FakeCoordinator.setOutput(m_address, method, object);
    Function<String, Object> create = method.equals("GDICOCreateComObject")
                                          ? name -> m_function.IGDICOCreateComObject("CO_Voltage", name, null)
                                          : name -> m_function.IGDICOCreateOperation("OP_Start", name, null);
    Object created = create.apply("n".repeat(511));
    assertEquals("tolv22.internals.interfaces.I" + kind, created.getClass().getName());
    assertEquals(object, JniTestBed.addressOf(created));
    assertEquals(method.equals("GDICOCreateComObject") ? "CO_Voltage\n" + "n".repeat(511) + "\n0"
                                                       : "OP_Start\n" + "n".repeat(511),
                 recorded(method));

    GDIError error = assertThrows(GDIError.class, () -> create.apply("n".repeat(512)));
    assertEquals("JAVA (GDIDeviceFunction::" + method + ") : Instance name too large (max.len = 511)", error.getMessage());
    assertEquals(1, FakeCoordinator.callCount(m_address, method));
  }

  @Test
  void anOperationWithANullNamePassesTheEmptyTextAndNotFoundIsAGDICOError() {
    FakeCoordinator.setResult(m_address, "GDICOCreateOperation", (short) -1017);
    assertEquals(-1017, assertThrows(GDICOError.class, () -> m_function.IGDICOCreateOperation(null, "OP1", null))
                            .getErrorCode());
    assertEquals("\nOP1", recorded("GDICOCreateOperation"));
  }

  @Test
  void aCreatedObjectAlreadyMappedComesBackAsItsPeer() {
    long object = item(FakeCoordinator.newObject("GDIComObject", m_address));
    FakeCoordinator.setOutput(m_address, "GDICOCreateComObject", object);
    IGDIComObject mapped = new IGDIComObject(object);
    JniTestBed.mapInsert(object, mapped);
    try {
      assertSame(mapped, m_function.IGDICOCreateComObject("CO", "CO1", null));
    } finally {
      JniTestBed.mapUnmapAndDelete(object);
    }
  }

  static Stream<Arguments> lookups() {
    return Stream.of(
        Arguments.of("GDICOGetComObjectByName", "GDIComObject",
                     (Function<IGDIDeviceFunction, Object>) function -> function.GDICOGetComObjectByName("CO1")),
        Arguments.of("GDICOGetOperationByName", "GDIOperation",
                     (Function<IGDIDeviceFunction, Object>) function -> function.GDICOGetOperationByName("CO1")),
        Arguments.of("GDICOGetComObjectIterator", "GDIComObjectIterator",
                     (Function<IGDIDeviceFunction, Object>) IGDIDeviceFunction::GDICOGetComObjectIterator),
        Arguments.of("GDICOGetOperationIterator", "GDIOperationIterator",
                     (Function<IGDIDeviceFunction, Object>) IGDIDeviceFunction::GDICOGetOperationIterator));
  }

  @ParameterizedTest
  @MethodSource("lookups")
  void lookupsAndIteratorsGiveANewJavaObjectOfTheOneCoordinatorObjectOnEveryCall(
      String method, String kind, Function<IGDIDeviceFunction, Object> call) {
    long object = item(FakeCoordinator.newObject(kind, m_address));
    FakeCoordinator.setOutput(m_address, method, object);
    Object first = call.apply(m_function);
    Object second = call.apply(m_function);
    assertNotSame(first, second);
    assertEquals("tolv22.internals.interfaces.I" + kind, first.getClass().getName());
    // Both peers lead to the one coordinator object, so iterator peers share its cursor.
    assertEquals(object, JniTestBed.addressOf(first));
    assertEquals(object, JniTestBed.addressOf(second));
    if (method.endsWith("ByName")) {
      assertEquals("CO1", recorded(method));
    }

    FakeCoordinator.setOutput(m_address, method, 0);
    assertEquals("CPP (GDIDeviceFunction::" + method + ") : returned zero object but non error.",
                 assertThrows(GDIError.class, () -> call.apply(m_function)).getMessage());
    FakeCoordinator.setResult(m_address, method, (short) -1017);
    assertEquals(-1017, assertThrows(GDICOError.class, () -> call.apply(m_function)).getErrorCode());
  }

  @Test
  void theParentIsANewConnectionPeerAndTheInstanceNameTheCoordinatorsText() {
    IGDIDeviceConnection parent = m_function.GDIGetParentObject();
    assertEquals(m_connection, JniTestBed.addressOf(parent));
    assertNotSame(parent, m_function.GDIGetParentObject());
    FakeCoordinator.setIdentifier(m_address, "DF_Left".getBytes(StandardCharsets.UTF_8));
    assertEquals("DF_Left", m_function.GDICOGetInstanceName());

    long orphan = item(FakeCoordinator.newObject("GDIDeviceFunction", 0));
    assertEquals("CPP (GDIDeviceFunction::GDIGetParentObject) : returned zero object but non error.",
                 assertThrows(GDIError.class, () -> new IGDIDeviceFunction(orphan).GDIGetParentObject()).getMessage());
  }

  @ParameterizedTest
  @CsvSource(delimiter = '|', value = {
      "GDICOCreateComObject      | CPP (GDIDeviceFunction::GDICOCreateComObject) :  throws an unexpected exception.",
      "GDICOGetOperationByName   | CPP (GDIDeviceFunction::GDICOGetOperationByName) :  throws an unexpected exception.",
      "GDICOGetOperationIterator | CPP (GDIDeviceFunction::GDICOGetOperationIterator) : throws an unexpected exception."})
  void aNativeExceptionRaisesTheTextOfItsExport(String method, String message) {
    FakeCoordinator.throwFrom(m_address, method);
    assertEquals(message, assertThrows(GDIError.class, () -> {
      switch (method) {
        case "GDICOCreateComObject" -> m_function.IGDICOCreateComObject("a", "b", null);
        case "GDICOGetOperationByName" -> m_function.GDICOGetOperationByName("a");
        default -> m_function.GDICOGetOperationIterator();
      }
    }).getMessage());
  }

  static Stream<Arguments> withoutAddress() {
    IGDIDeviceFunction none = new IGDIDeviceFunction();
    return Stream.of(Arguments.of("GDICOCreateComObject", (Runnable) () -> none.IGDICOCreateComObject("a", "b", null)),
                     Arguments.of("GDICOCreateOperation", (Runnable) () -> none.IGDICOCreateOperation("a", "b", null)),
                     Arguments.of("GDICOGetComObjectByName", (Runnable) () -> none.GDICOGetComObjectByName("a")),
                     Arguments.of("GDICOGetComObjectIterator", (Runnable) none::GDICOGetComObjectIterator),
                     Arguments.of("GDICOGetOperationByName", (Runnable) () -> none.GDICOGetOperationByName("a")),
                     Arguments.of("GDICOGetOperationIterator", (Runnable) none::GDICOGetOperationIterator),
                     Arguments.of("GDIGetParentObject", (Runnable) none::GDIGetParentObject),
                     Arguments.of("GDICOGetInstanceName", (Runnable) none::GDICOGetInstanceName));
  }

  @ParameterizedTest
  @MethodSource("withoutAddress")
  void aDeviceFunctionPeerWithoutAddressRaisesTheTextOfTheExport(String method, Runnable call) {
    assertEquals("JNI (GDIDeviceFunction::" + method + ") : Missing mapped native object (GDIDeviceFunction)",
                 assertThrows(GDIError.class, call::run).getMessage());
  }
}
