package gditest.jni;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotSame;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;
import tolv22.errors.GDICOError;
import tolv22.errors.GDIError;
import tolv22.internals.interfaces.IGDICoordinator;
import tolv22.internals.interfaces.IGDIDataBaseType;
import tolv22.internals.interfaces.IGDIDeviceConnection;
import tolv22.internals.interfaces.IGDIDeviceFunction;
import tolv22.internals.interfaces.IGDIWorkSpace;
import tolv22.types.GDIIDENT;
import tolv22.types.GDISTAT;

/** The device connection's exports. */
class JniConnectionTest {
  private final List<Long> m_items = new ArrayList<>();
  private IGDICoordinator m_coordinator;
  private IGDIWorkSpace m_workspace;
  private long m_address;
  private long m_function;
  private IGDIDeviceConnection m_connection;

  @BeforeEach
  void makeAConnectionInAWorkspace() {
    JniTestBed.useApplicationLoader();
    m_coordinator = new IGDICoordinator();
    m_workspace = m_coordinator.GDICOCreateGDIWorkSpace(100);
    long workspace = item(JniTestBed.addressOf(m_workspace));
    m_address = item(FakeCoordinator.newObject("GDIDeviceConnection", workspace));
    m_function = item(FakeCoordinator.newObject("GDIDeviceFunction", m_address));
    FakeCoordinator.setOutput(m_address, "GDICOCreateDeviceFunction", m_function);
    m_connection = new IGDIDeviceConnection(m_address);
  }

  @AfterEach
  void deleteItems() {
    m_coordinator.GDICODeleteGDIWorkSpace(m_workspace);
    m_items.forEach(FakeCoordinator::delete);
  }

  private long item(long address) {
    m_items.add(address);
    return address;
  }

  private String recorded(String method) {
    return new String(FakeCoordinator.recorded(m_address, method), StandardCharsets.UTF_8);
  }

  static Stream<Arguments> names() {
    return Stream.of(Arguments.of("n".repeat(511), true), Arguments.of("n".repeat(512), false),
                     Arguments.of("\u00e9".repeat(300), false), Arguments.of("\u00e9".repeat(255) + "n", true));
  }

  @ParameterizedTest
  @MethodSource("names")
  void anInstanceNameOfAtMost511BytesReachesTheCoordinator(String name, boolean passes) {
    if (passes) {
      IGDIDeviceFunction function = m_connection.GDICOCreateDeviceFunction("DF_Measure", name, null, null);
      assertEquals(m_function, JniTestBed.addressOf(function));
      assertEquals("DF_Measure\n" + name + "\n0", recorded("GDICOCreateDeviceFunction"));
      assertEquals("0", recorded("GDICOCreateDeviceFunction.parameters"), "no create parameters");
    } else {
      GDIError error = assertThrows(GDIError.class,
                                    () -> m_connection.GDICOCreateDeviceFunction("DF_Measure", name, null, null));
      assertEquals("JAVA (GDIDeviceConnection::GDICOCreateDeviceFunction) : Instance name too large (max.len = 511)",
                   error.getMessage());
      assertEquals(0, FakeCoordinator.callCount(m_address, "GDICOCreateDeviceFunction"));
    }
  }

  @Test
  void createParametersPassTheirAddressAndAMappedFunctionComesBackAsItsPeer() {
    long value = item(FakeCoordinator.newValue(23, 0));
    m_connection.GDICOCreateDeviceFunction(null, null, new IGDIDataBaseType(value), null);
    assertEquals("\n\n0", recorded("GDICOCreateDeviceFunction"));
    assertEquals(Long.toString(value), recorded("GDICOCreateDeviceFunction.parameters"));
    assertEquals("JNI (GDIDeviceConnection::GDICOCreateDeviceFunction) : Missing mapped native object (GDIDataBaseType)",
                 assertThrows(GDIError.class,
                              () -> m_connection.GDICOCreateDeviceFunction("a", "b", new IGDIDataBaseType(), null))
                     .getMessage());

    IGDIDeviceFunction mapped = new IGDIDeviceFunction(m_function);
    JniTestBed.mapInsert(m_function, mapped);
    try {
      assertSame(mapped, m_connection.GDICOCreateDeviceFunction("a", "b", null, null));
    } finally {
      JniTestBed.mapUnmapAndDelete(m_function);
    }
    FakeCoordinator.setOutput(m_address, "GDICOCreateDeviceFunction", 0);
    assertEquals("CPP (GDIDeviceConnection::GDICOCreateDeviceFunction) : returned zero object but non error.",
                 assertThrows(GDIError.class, () -> m_connection.GDICOCreateDeviceFunction("a", "b", null, null))
                     .getMessage());
  }

  @Test
  void theStatusKeepsItsSignsAndTheFourthWordIsAlwaysZero() {
    FakeCoordinator.setNumbers(m_address, "GDICOVDStatus", new long[] {1, -2, 3, 77, 0xFFFF, 0x7FFF, -32768});
    FakeCoordinator.setIdentifier(m_address, "ready \u00b0".getBytes(StandardCharsets.ISO_8859_1));
    GDISTAT status = m_connection.GDICOVDStatus(null);
    assertEquals(1, status.getLog());
    assertEquals(-2, status.getPhys());
    assertEquals(3, status.getPhase());
    assertEquals(0, status.getReserved());
    assertEquals(-1, status.getQual());
    assertEquals(0x7FFF, status.getGrade());
    assertEquals(-32768, status.getCode());
    assertEquals("ready \u00b0", status.getText());
  }

  @Test
  void theIdentificationKeepsTheSignOfItsNumbers() {
    FakeCoordinator.setNumbers(m_address, "GDICOVDIdentify", new long[] {0xFFFFFFFFL, 0x80000000L});
    GDIIDENT ident = m_connection.GDICOVDIdentify(null);
    assertEquals(-1L, ident.getDeviceVersion());
    assertEquals(Integer.MIN_VALUE, ident.getDriverVersion());
  }

  @ParameterizedTest
  @CsvSource({"GDICOCheckVDPreparation", "GDICOStopWorking"})
  void theWorkingStateCallsAreSynchronousAndThrowTheHolderOnADriverError(String method) {
    Runnable call = method.equals("GDICOStopWorking") ? () -> m_connection.GDICOStopWorking(null)
                                                     : () -> m_connection.GDICOCheckVDPreparation(null);
    call.run();
    assertEquals("0", recorded(method));

    FakeCoordinator.setResult(m_address, method, (short) -1008);
    FakeCoordinator.setError(m_address, method, (short) -3, (short) 1, (short) 2, (short) 44,
                             "device busy".getBytes(StandardCharsets.UTF_8));
    CountingHolder holder = new CountingHolder();
    CountingHolder thrown = assertThrows(CountingHolder.class, () -> {
      if (method.equals("GDICOStopWorking")) {
        m_connection.GDICOStopWorking(holder);
      } else {
        m_connection.GDICOCheckVDPreparation(holder);
      }
    });
    assertSame(holder, thrown);
    assertEquals(1, holder.sets);
    assertEquals(44, holder.getCode());
    assertEquals("device busy", holder.getText());
  }

  @Test
  void createParameterDataIsNullWithoutAndANewValueOnEveryCall() {
    assertNull(m_connection.GDICOGetCreateParameterData("DF_Measure"));
    assertEquals("DF_Measure", recorded("GDICOGetCreateParameterData"));

    long first = item(FakeCoordinator.newValue(3, 0));
    long second = item(FakeCoordinator.newValue(3, 0));
    FakeCoordinator.setOutput(m_address, "GDICOGetCreateParameterData", first);
    IGDIDataBaseType one = m_connection.GDICOGetCreateParameterData("DF_Measure");
    FakeCoordinator.setOutput(m_address, "GDICOGetCreateParameterData", second);
    IGDIDataBaseType two = m_connection.GDICOGetCreateParameterData("DF_Measure");
    assertEquals("tolv22.internals.interfaces.IGDIDataShort", one.getClass().getName());
    assertNotEquals(JniTestBed.addressOf(one), JniTestBed.addressOf(two));
    assertEquals(second, JniTestBed.addressOf(two));
  }

  @Test
  void deletingADeviceFunctionPassesNullOnAndClearsTheDeletedPeer() {
    FakeCoordinator.setResult(m_address, "GDICODeleteDeviceFunction", (short) -1016);
    assertEquals(-1016, assertThrows(GDICOError.class, () -> m_connection.GDICODeleteDeviceFunction(null, null))
                            .getErrorCode());
    assertEquals("0\n0", recorded("GDICODeleteDeviceFunction"));
    assertThrows(GDICOError.class, () -> m_connection.GDICODeleteDeviceFunction(new IGDIDeviceFunction(), null));
    assertEquals("0\n0", recorded("GDICODeleteDeviceFunction"));

    FakeCoordinator.setResult(m_address, "GDICODeleteDeviceFunction", (short) 0);
    IGDIDeviceFunction peer = new IGDIDeviceFunction(m_function);
    m_connection.GDICODeleteDeviceFunction(peer, null);
    assertEquals("0\n" + m_function, recorded("GDICODeleteDeviceFunction"));
    assertEquals(0L, JniTestBed.addressOf(peer));
    assertEquals("JNI (GDIDeviceFunction::GDICOGetInstanceName) : Missing mapped native object (GDIDeviceFunction)",
                 assertThrows(GDIError.class, peer::GDICOGetInstanceName).getMessage());
  }

  @Test
  void theParentIsANewJavaObjectOfTheWorkspaceNeverItsMappedPeer() {
    IGDIWorkSpace first = m_connection.GDIGetParentObject();
    IGDIWorkSpace second = m_connection.GDIGetParentObject();
    assertNotSame(first, second);
    assertNotSame(m_workspace, first);
    assertNotSame(m_workspace, second);
    assertEquals(JniTestBed.addressOf(m_workspace), JniTestBed.addressOf(first));

    long orphan = item(FakeCoordinator.newObject("GDIDeviceConnection", 0));
    assertEquals("CPP (GDIDeviceConnection::GDIGetParentObject) : returned zero object but non error.",
                 assertThrows(GDIError.class, () -> new IGDIDeviceConnection(orphan).GDIGetParentObject()).getMessage());
  }

  @Test
  void theInstanceNameIsTheCoordinatorsText() {
    FakeCoordinator.setIdentifier(m_address, "VD_Left".getBytes(StandardCharsets.UTF_8));
    assertEquals("VD_Left", m_connection.GDICOGetInstanceName());
    FakeCoordinator.setResult(m_address, "GDICOGetInstanceName", (short) -1021);
    assertEquals(-1021, assertThrows(GDICOError.class, m_connection::GDICOGetInstanceName).getErrorCode());
  }

  @ParameterizedTest
  @CsvSource(delimiter = '|', value = {
      "GDICOCreateDeviceFunction | CPP (GDIDeviceConnection::GDICOCreateDeviceFunction) :  throws an unexpected exception.",
      "GDICOVDStatus             | CPP (GDIDeviceConnection::GDICOVDStatus) : throws an unexpected exception."})
  void aNativeExceptionRaisesTheTextOfItsExport(String method, String message) {
    FakeCoordinator.throwFrom(m_address, method);
    assertEquals(message, assertThrows(GDIError.class, () -> {
      if (method.equals("GDICOVDStatus")) {
        m_connection.GDICOVDStatus(null);
      } else {
        m_connection.GDICOCreateDeviceFunction("a", "b", null, null);
      }
    }).getMessage());
  }

  static Stream<Arguments> withoutAddress() {
    IGDIDeviceConnection none = new IGDIDeviceConnection();
    return Stream.of(Arguments.of("GDICOVDIdentify", (Runnable) () -> none.GDICOVDIdentify(null)),
                     Arguments.of("GDICOVDStatus", (Runnable) () -> none.GDICOVDStatus(null)),
                     Arguments.of("GDICOCheckVDPreparation", (Runnable) () -> none.GDICOCheckVDPreparation(null)),
                     Arguments.of("GDICOStopWorking", (Runnable) () -> none.GDICOStopWorking(null)),
                     Arguments.of("GDICOCreateDeviceFunction",
                                  (Runnable) () -> none.GDICOCreateDeviceFunction("a", "b", null, null)),
                     Arguments.of("GDICOGetCreateParameterData", (Runnable) () -> none.GDICOGetCreateParameterData("a")),
                     Arguments.of("GDICODeleteDeviceFunction", (Runnable) () -> none.GDICODeleteDeviceFunction(null, null)),
                     Arguments.of("GDIGetParentObject", (Runnable) none::GDIGetParentObject),
                     Arguments.of("GDICOGetInstanceName", (Runnable) none::GDICOGetInstanceName));
  }

  @ParameterizedTest
  @MethodSource("withoutAddress")
  void aConnectionPeerWithoutAddressRaisesTheTextOfTheExport(String method, Runnable call) {
    assertEquals("JNI (GDIDeviceConnection::" + method + ") : Missing mapped native object (GDIDeviceConnection)",
                 assertThrows(GDIError.class, call::run).getMessage());
  }
}
