package gditest.jni;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotSame;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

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
import tolv22.enums.ACCEPTOCCURED;
import tolv22.enums.GDICOMMTYPE;
import tolv22.enums.INFREPORTOCCURED;
import tolv22.errors.GDICOError;
import tolv22.errors.GDIDDError;
import tolv22.errors.GDIError;
import tolv22.interfaces.GDIComObject;
import tolv22.interfaces.GDIWorkSpaceListener;
import tolv22.internals.interfaces.IGDIComObject;
import tolv22.internals.interfaces.IGDICoordinator;
import tolv22.internals.interfaces.IGDIDeviceFunction;
import tolv22.internals.interfaces.IGDIOperation;
import tolv22.internals.interfaces.IGDIWorkSpace;
import tolv22.types.GDIDDReturn;

/** Communication objects and operations: data, jobs, flags, parents. */
class JniObjectTest {
  private final List<Long> m_items = new ArrayList<>();
  private IGDICoordinator m_coordinator;
  private IGDIWorkSpace m_workspace;
  private long m_workspaceAddress;
  private long m_function;
  private long m_comObject;
  private long m_operation;

  @BeforeEach
  void makeObjectsInAWorkspace() {
    JniTestBed.useApplicationLoader();
    m_coordinator = new IGDICoordinator();
    m_workspace = m_coordinator.GDICOCreateGDIWorkSpace(100);
    m_workspaceAddress = item(JniTestBed.addressOf(m_workspace));
    long connection = item(FakeCoordinator.newObject("GDIDeviceConnection", m_workspaceAddress));
    m_function = item(FakeCoordinator.newObject("GDIDeviceFunction", connection));
    m_comObject = item(FakeCoordinator.newObject("GDIComObject", m_function));
    m_operation = item(FakeCoordinator.newObject("GDIOperation", m_function));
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

  @Test
  void anExecutionThatCompletesAtOnceIsSynchronousAndItsOutputsAreThere() {
    long outputs = item(FakeCoordinator.newValue(23, 0));
    FakeCoordinator.setOutput(m_operation, "GDICOGetOutputParameterData", outputs);
    IGDIOperation operation = new IGDIOperation(m_operation);
    assertSame(GDICOMMTYPE.gdictSYNC, operation.GDICOExecute(GDICOMMTYPE.gdictSYNC.ordinal(), null));
    assertEquals("0", FakeCoordinator.recordedText(m_operation, "GDICOExecute"));
    Object data = operation.GDICOGetOutputParameterData();
    assertEquals("tolv22.internals.interfaces.IGDIDataStructure", data.getClass().getName());
    assertEquals(outputs, JniTestBed.addressOf(data));
  }

  @Test
  void aWriteTheDriverAcceptedIsAsynchronousAndItsCompletionArrivesLater() {
    List<Object[]> completions = new ArrayList<>();
    m_workspace.setListener(new GDIWorkSpaceListener() {
      @Override
      public void GDICOCBTC(GDIComObject comObject, GDIDDReturn result) {
        synchronized (completions) {
          completions.add(new Object[] {comObject, result});
        }
      }
    });
    FakeCoordinator.setResult(m_comObject, "GDICOWrite", (short) 1);
    CountingHolder holder = new CountingHolder();
    assertSame(GDICOMMTYPE.gdictASYNC, new IGDIComObject(m_comObject).GDICOWrite(GDICOMMTYPE.gdictASYNC.ordinal(), holder));
    assertEquals("1", FakeCoordinator.recordedText(m_comObject, "GDICOWrite"));
    assertEquals(1, holder.sets);
    assertTrue(FakeCoordinator.fire(m_workspaceAddress, FakeCoordinator.COMPLETE_CO, m_comObject, 0, (short) 0,
                                    (short) 0, (short) 0, (short) 0, (short) 0, new byte[0],
                                    FakeCoordinator.FAKE_THREAD));
    synchronized (completions) {
      assertEquals(1, completions.size());
      assertEquals(m_comObject, JniTestBed.addressOf(completions.get(0)[0]));
    }
  }

  @Test
  void aDriverErrorOfAReadWithoutHolderIsAGDIDDError() {
    FakeCoordinator.setResult(m_comObject, "GDICORead", (short) -1008);
    FakeCoordinator.setError(m_comObject, "GDICORead", (short) -6, (short) 2, (short) 3, (short) 4,
                             "no reply".getBytes(StandardCharsets.UTF_8));
    GDIDDError error = assertThrows(GDIDDError.class,
                                    () -> new IGDIComObject(m_comObject).GDICORead(GDICOMMTYPE.gdictSYNC.ordinal(), null));
    assertEquals(-6, error.getReturncode());
    assertEquals(2, error.getQual());
    assertEquals(3, error.getGrade());
    assertEquals(4, error.getCode());
    assertEquals("no reply", error.getText());
  }

  @ParameterizedTest
  @CsvSource({"7", "4", "-1"})
  void anOrdinalTheTableRefusesRunsNoJob(int ordinal) {
    GDIError error = assertThrows(GDIError.class, () -> new IGDIOperation(m_operation).GDICOExecute(ordinal, null));
    assertEquals("CPP (CJNIGDIComType::IGetCEnum) : enum value out of limits (" + ordinal + "/3)", error.getMessage());
    assertEquals(0, FakeCoordinator.callCount(m_operation, "GDICOExecute"));
  }

  @Test
  void anotherResultOfAJobIsAGDICOError() {
    FakeCoordinator.setResult(m_comObject, "GDICOWrite", (short) -1004);
    assertEquals(-1004, assertThrows(GDICOError.class, () -> new IGDIComObject(m_comObject).GDICOWrite(0, null))
                            .getErrorCode());
  }

  @ParameterizedTest
  @CsvSource({"IGDIOperation, GDICOGetOutputParameterData", "IGDIOperation, GDICOGetInputParameterData",
              "IGDIComObject, GDICOGetInputParameterData"})
  void missingParameterDataIsNullWithNothingPending(String kind, String method) {
    Object data = kind.equals("IGDIOperation")
                      ? (method.endsWith("OutputParameterData") ? new IGDIOperation(m_operation).GDICOGetOutputParameterData()
                                                                : new IGDIOperation(m_operation).GDICOGetInputParameterData())
                      : new IGDIComObject(m_comObject).GDICOGetInputParameterData();
    assertNull(data);
  }

  @Test
  void parameterDataIsANewWrapperOnEveryCallAndErrorsAreGDICOErrors() {
    long value = item(FakeCoordinator.newValue(21, 8));
    FakeCoordinator.setOutput(m_comObject, "GDICOGetInputParameterData", value);
    IGDIComObject comObject = new IGDIComObject(m_comObject);
    Object first = comObject.GDICOGetInputParameterData();
    assertEquals("tolv22.internals.interfaces.IGDIDataFloatSequence", first.getClass().getName());
    assertNotSame(first, comObject.GDICOGetInputParameterData());
    FakeCoordinator.setResult(m_comObject, "GDICOGetOutputParameterData", (short) -1021);
    assertEquals(-1021, assertThrows(GDICOError.class, comObject::GDICOGetOutputParameterData).getErrorCode());
  }

  @Test
  void eachAcceptAndReportIsSeenByOneQuery() {
    FakeCoordinator.setNumbers(m_comObject, "GDICOAcceptOccured", new long[] {1});
    FakeCoordinator.setNumbers(m_comObject, "GDICOInfReportOccured", new long[] {1});
    IGDIComObject comObject = new IGDIComObject(m_comObject);
    assertSame(ACCEPTOCCURED.gdiac_Accept, comObject.GDICOAcceptOccured());
    assertSame(ACCEPTOCCURED.gdiac_noAccept, comObject.GDICOAcceptOccured());
    assertSame(INFREPORTOCCURED.gdiir_InfReport, comObject.GDICOInfReportOccured());
    assertSame(INFREPORTOCCURED.gdiir_noInfReport, comObject.GDICOInfReportOccured());
  }

  @Test
  void parentsAreNewDeviceFunctionPeersAndNamesTheCoordinatorsText() {
    IGDIDeviceFunction parent = new IGDIComObject(m_comObject).GDIGetParentObject();
    assertEquals(m_function, JniTestBed.addressOf(parent));
    assertEquals(m_function, JniTestBed.addressOf(new IGDIOperation(m_operation).GDIGetParentObject()));
    FakeCoordinator.setIdentifier(m_operation, "OP_Measure".getBytes(StandardCharsets.UTF_8));
    assertEquals("OP_Measure", new IGDIOperation(m_operation).GDICOGetInstanceName());
    long orphan = item(FakeCoordinator.newObject("GDIComObject", 0));
    assertEquals("CPP (GDIComObject::GDIGetParentObject) : returned zero object but non error.",
                 assertThrows(GDIError.class, () -> new IGDIComObject(orphan).GDIGetParentObject()).getMessage());
  }

  static Stream<Arguments> withoutAddress() {
    IGDIComObject comObject = new IGDIComObject();
    IGDIOperation operation = new IGDIOperation();
    return Stream.of(
        Arguments.of("GDIComObject::GDICOWrite", (Runnable) () -> comObject.GDICOWrite(0, null)),
        Arguments.of("GDIComObject::GDICORead", (Runnable) () -> comObject.GDICORead(0, null)),
        Arguments.of("GDIComObject::GDICOGetInputParameterData", (Runnable) comObject::GDICOGetInputParameterData),
        Arguments.of("GDIComObject::GDICOAcceptOccured", (Runnable) comObject::GDICOAcceptOccured),
        Arguments.of("GDIComObject::GDICOInfReportOccured", (Runnable) comObject::GDICOInfReportOccured),
        Arguments.of("GDIComObject::GDIGetParentObject", (Runnable) comObject::GDIGetParentObject),
        Arguments.of("GDIOperation::GDICOExecute", (Runnable) () -> operation.GDICOExecute(0, null)),
        Arguments.of("GDIOperation::GDICOGetOutputParameterData", (Runnable) operation::GDICOGetOutputParameterData),
        Arguments.of("GDIOperation::GDICOGetInstanceName", (Runnable) operation::GDICOGetInstanceName));
  }

  @ParameterizedTest
  @MethodSource("withoutAddress")
  void aPeerWithoutAddressRaisesTheTextOfTheExport(String export, Runnable call) {
    String owner = export.substring(0, export.indexOf(':'));
    assertEquals("JNI (" + export + ") : Missing mapped native object (" + owner + ")",
                 assertThrows(GDIError.class, call::run).getMessage());
  }

  @Test
  void aNativeExceptionRaisesTheTextOfTheExport() {
    FakeCoordinator.throwFrom(m_operation, "GDICOExecute");
    assertEquals("CPP (GDIOperation::GDICOExecute) : throws an unexpected exception.",
                 assertThrows(GDIError.class, () -> new IGDIOperation(m_operation).GDICOExecute(0, null)).getMessage());
  }
}
