package gditest.jni;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertInstanceOf;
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
import org.junit.jupiter.params.provider.ValueSource;
import tolv22.errors.GDICOError;
import tolv22.interfaces.GDIComObject;
import tolv22.interfaces.GDIDataBaseType;
import tolv22.interfaces.GDIOperation;
import tolv22.interfaces.GDIWorkSpaceListener;
import tolv22.internals.interfaces.IGDICoordinator;
import tolv22.internals.interfaces.IGDIWorkSpace;
import tolv22.types.GDIDDReturn;

/** The engine callbacks, fired from threads of the fake coordinator. */
class JniCallbackTest {
  /** What reached the workspace's Java methods, in order. */
  static final class Recorder implements GDIWorkSpaceListener {
    final List<Object[]> calls = new ArrayList<>();
    volatile boolean throwing;

    private synchronized void add(Object... call) {
      calls.add(call);
    }

    synchronized List<Object[]> calls() {
      return new ArrayList<>(calls);
    }

    @Override
    public void GDICOCBTC(GDIComObject comObject, GDIDDReturn result) {
      add("GDICOCBTC", comObject, result);
    }

    @Override
    public void GDICOCBTO(GDIOperation operation, GDIDDReturn result) {
      add("GDICOCBTO", operation, result);
      if (throwing) {
        throw new IllegalStateException("the application failed");
      }
    }

    @Override
    public void GDICOCBDR(GDIComObject comObject, GDIDataBaseType value) {
      add("GDICOCBDR", comObject, value);
    }

    @Override
    public void GDICOCBEX(GDICOError error) {
      add("GDICOCBEX", error);
    }

    @Override
    public void GDICOCBAC(GDIComObject comObject, GDIDataBaseType value) {
      add("GDICOCBAC", comObject, value);
    }
  }

  private static final byte[] NO_TEXT = new byte[0];

  private IGDICoordinator m_coordinator;
  private IGDIWorkSpace m_workspace;
  private long m_workspaceAddress;
  private final List<Long> m_items = new ArrayList<>();
  private final Recorder m_recorder = new Recorder();
  private long m_comObject;
  private long m_operation;

  private long item(long address) {
    m_items.add(address);
    return address;
  }

  @BeforeEach
  void makeAWorkspaceWithAnObjectTree() {
    m_coordinator = new IGDICoordinator();
    m_workspace = m_coordinator.GDICOCreateGDIWorkSpace(1000);
    m_workspaceAddress = item(JniTestBed.addressOf(m_workspace));
    m_workspace.setListener(m_recorder);
    long connection = item(FakeCoordinator.newObject("GDIDeviceConnection", m_workspaceAddress));
    long function = item(FakeCoordinator.newObject("GDIDeviceFunction", connection));
    m_comObject = item(FakeCoordinator.newObject("GDIComObject", function));
    m_operation = item(FakeCoordinator.newObject("GDIOperation", function));
  }

  @AfterEach
  void deleteTheWorkspace() {
    if (JniTestBed.addressOf(m_workspace) != 0) {
      m_coordinator.GDICODeleteGDIWorkSpace(m_workspace);
    }
    m_items.forEach(FakeCoordinator::delete);
  }

  private boolean fire(int callback, long object, long value, int thread) {
    return FakeCoordinator.fire(m_workspaceAddress, callback, object, value, (short) 0, (short) 0, (short) 0,
                                (short) 0, (short) 0, NO_TEXT, thread);
  }

  @ParameterizedTest
  @ValueSource(ints = {FakeCoordinator.FAKE_THREAD, FakeCoordinator.CALLING_THREAD, FakeCoordinator.ATTACHED_THREAD})
  void aCompletionReachesGDICOCBTCWithTheRecordAndLeavesTheThreadAsItWas(int thread) {
    assertTrue(FakeCoordinator.fire(m_workspaceAddress, FakeCoordinator.COMPLETE_CO, m_comObject, 0, (short) 0,
                                    (short) -1, (short) 2, (short) -3, (short) 1021,
                                    "T 20\u00b0C".getBytes(StandardCharsets.ISO_8859_1), thread));
    List<Object[]> calls = m_recorder.calls();
    assertEquals(1, calls.size());
    assertEquals("GDICOCBTC", calls.get(0)[0]);
    assertEquals("tolv22.internals.interfaces.IGDIComObject", calls.get(0)[1].getClass().getName());
    assertEquals(m_comObject, JniTestBed.addressOf(calls.get(0)[1]));
    GDIDDReturn result = (GDIDDReturn) calls.get(0)[2];
    assertEquals(-1, result.getReturncode());
    assertEquals(2, result.getQual());
    assertEquals(-3, result.getGrade());
    assertEquals(1021, result.getCode());
    assertEquals("T 20\u00b0C", result.getText());
  }

  @Test
  void anOperationCompletionReachesGDICOCBTO() {
    assertTrue(fire(FakeCoordinator.COMPLETE_OP, m_operation, 0, FakeCoordinator.FAKE_THREAD));
    Object[] call = m_recorder.calls().get(0);
    assertEquals("GDICOCBTO", call[0]);
    assertEquals("tolv22.internals.interfaces.IGDIOperation", call[1].getClass().getName());
    assertEquals(m_operation, JniTestBed.addressOf(call[1]));
    assertEquals(0, ((GDIDDReturn) call[2]).getReturncode());
  }

  static Stream<Arguments> values() {
    return Stream.of(Arguments.of(FakeCoordinator.REPORT, "GDICOCBDR", 25, 0, "IGDIDataUChar"),
                     Arguments.of(FakeCoordinator.REPORT, "GDICOCBDR", 21, 25, "IGDIDataUCharSequence"),
                     Arguments.of(FakeCoordinator.ACCEPT, "GDICOCBAC", 3, 0, "IGDIDataShort"),
                     Arguments.of(FakeCoordinator.ACCEPT, "GDICOCBAC", 23, 0, "IGDIDataStructure"));
  }

  @ParameterizedTest
  @MethodSource("values")
  void reportsAndAcceptsCarryTheWrapperOfTheValue(int callback, String method, int type, int elementType,
                                                  String wrapper) {
    long value = item(FakeCoordinator.newValue(type, elementType));
    long mark = JniTestBed.traceMark();
    assertTrue(fire(callback, m_comObject, value, FakeCoordinator.FAKE_THREAD));
    Object[] call = m_recorder.calls().get(0);
    assertEquals(method, call[0]);
    assertEquals(m_comObject, JniTestBed.addressOf(call[1]));
    assertEquals("tolv22.internals.interfaces." + wrapper, call[2].getClass().getName());
    assertEquals(value, JniTestBed.addressOf(call[2]));
    if (callback == FakeCoordinator.REPORT) {
      for (String line : List.of("TOLV22_JNI : Calling of InfReport", "TOLV22_JNI : InfReport returned - Clearing of exception",
                                 "TOLV22_JNI : Exception cleared - Detaching of thread", "TOLV22_JNI : Thread detached - return")) {
        assertTrue(JniTestBed.waitForTrace(mark, "CJNICoordinator", "cbDriverReport", line), line);
      }
    }
  }

  @Test
  void anExceptionReachesGDICOCBEXAsAGDICOError() {
    assertTrue(FakeCoordinator.fire(m_workspaceAddress, FakeCoordinator.EXCEPTION, m_workspaceAddress, 0,
                                    (short) -1021, (short) 0, (short) 0, (short) 0, (short) 0, NO_TEXT,
                                    FakeCoordinator.FAKE_THREAD));
    Object[] call = m_recorder.calls().get(0);
    assertEquals("GDICOCBEX", call[0]);
    assertEquals(-1021, assertInstanceOf(GDICOError.class, call[1]).getErrorCode());
  }

  @Test
  void whatAJavaCallbackThrowsIsDroppedAndTheNextCallbackWorks() {
    m_recorder.throwing = true;
    assertTrue(fire(FakeCoordinator.COMPLETE_OP, m_operation, 0, FakeCoordinator.FAKE_THREAD));
    assertTrue(fire(FakeCoordinator.COMPLETE_CO, m_comObject, 0, FakeCoordinator.FAKE_THREAD));
    // Inside a native call of this thread the exception must not survive either.
    assertTrue(fire(FakeCoordinator.COMPLETE_OP, m_operation, 0, FakeCoordinator.CALLING_THREAD));
    List<Object[]> calls = m_recorder.calls();
    assertEquals(List.of("GDICOCBTO", "GDICOCBTC", "GDICOCBTO"), calls.stream().map(call -> call[0]).toList());
  }

  @Test
  void aCompletionAfterTheWorkspaceWasDeletedCallsNoJavaMethod() {
    m_coordinator.GDICODeleteGDIWorkSpace(m_workspace);
    long mark = JniTestBed.traceMark();
    assertTrue(fire(FakeCoordinator.COMPLETE_CO, m_comObject, 0, FakeCoordinator.FAKE_THREAD));
    assertTrue(JniTestBed.waitForTrace(mark, "CJNICoordinator", "cbTransferCompleteCO",
                                       "JNI (JNICoordinator::cbTransferCompleteCO) : Missing mapped global object (GDIWorkSpace)"));
    assertEquals(0, m_recorder.calls().size());
  }

  @ParameterizedTest
  @CsvSource(delimiter = '|', value = {
      "0 | none    | cbTransferCompleteCO | CPP (JNICoordinator::cbTransferCompleteCO) : Call back retreived a zero object (GDIComObject)",
      "1 | none    | cbTransferCompleteOP | CPP (CJNICoordinator::cbTransferCompleteOP) : Zero argument (GDIOperation)",
      "2 | none    | cbDriverReport       | CPP (JNICoordinator::cbDriverReport) : Zero argument (GDIComObject)",
      "4 | novalue | cbAccept             | CPP (JNICoordinator::cbAccept) : Zero argument (GDIDataBaseType)",
      "3 | none    | cbException          | JNI (JNICoordinator::cbException) : Zero argument (GDIWorkSpace)",
      "0 | orphan  | cbTransferCompleteCO | CPP (CJNICoordinator::cbTransferCompleteCO) : Missing parent (GDIDeviceFunction)",
      "2 | nolink  | cbDriverReport       | CPP (CJNICoordinator::cbDriverReport) : Missing parent (GDIDeviceConnection)",
      "1 | throws  | cbTransferCompleteOP | CPP (CJNICoordinator::cbTransferCompleteOP) : GetParentObj() throws an ... exception !"})
  void aCallbackWithoutItsObjectsOnlyLogs(int callback, String setup, String function, String text) {
    long object;
    long value = item(FakeCoordinator.newValue(3, 0));
    switch (setup) {
      case "orphan" -> object = item(FakeCoordinator.newObject("GDIComObject", 0));
      case "nolink" -> object = item(FakeCoordinator.newObject("GDIComObject",
                                                               item(FakeCoordinator.newObject("GDIDeviceFunction", 0))));
      case "throws" -> {
        object = item(FakeCoordinator.newObject("GDIOperation", 0));
        FakeCoordinator.throwFrom(object, "GetParentObj");
      }
      case "novalue" -> {
        object = m_comObject;
        value = 0;
      }
      default -> object = 0;
    }
    long mark = JniTestBed.traceMark();
    assertTrue(fire(callback, object, value, FakeCoordinator.FAKE_THREAD));
    assertTrue(JniTestBed.waitForTrace(mark, "CJNICoordinator", function, text), text);
    assertEquals(0, m_recorder.calls().size());
  }

  @Test
  void callbacksRacingTheDeleteOfTheirWorkspaceTouchNoFreedPeer() {
    long value = item(FakeCoordinator.newValue(6, 0));
    int live = JniTestBed.liveGlobalObjects();
    long reports = FakeCoordinator.startFiring(m_workspaceAddress, FakeCoordinator.REPORT, m_comObject, value);
    long completions = FakeCoordinator.startFiring(m_workspaceAddress, FakeCoordinator.COMPLETE_CO, m_comObject, 0);
    FakeCoordinator.awaitFired(reports, 20);
    FakeCoordinator.awaitFired(completions, 20);
    m_coordinator.GDICODeleteGDIWorkSpace(m_workspace);
    // Callbacks go on after the delete, finding no peer.
    FakeCoordinator.awaitFired(reports, 40);
    FakeCoordinator.awaitFired(completions, 40);
    long firedReports = FakeCoordinator.stopFiring(reports);
    long firedCompletions = FakeCoordinator.stopFiring(completions);
    assertTrue(m_recorder.calls().size() >= 40);
    assertTrue(m_recorder.calls().size() <= firedReports + firedCompletions);
    assertEquals(live - 1, JniTestBed.liveGlobalObjects(), "the workspace peer went with its last share");
  }
}
