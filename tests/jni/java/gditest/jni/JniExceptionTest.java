package gditest.jni;

import static org.junit.jupiter.api.Assertions.assertDoesNotThrow;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.net.URLClassLoader;
import java.nio.charset.StandardCharsets;
import java.util.HexFormat;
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
import tolv22.errors.GDIDDError;
import tolv22.errors.GDIError;
import tolv22.internals.interfaces.IDCDModule;
import tolv22.types.GDIDDReturn;

/** Binding errors as Java exceptions: raises, driver errors, holders. */
class JniExceptionTest {
  private static final short DRIVER_ERROR = -1008;

  @BeforeEach
  void useApplicationLoader() {
    JniTestBed.useApplicationLoader();
  }

  @AfterEach
  void backToTheApplicationLoader() {
    JniTestBed.useApplicationLoader();
  }

  static Stream<Arguments> driverRecords() {
    return Stream.of(
        Arguments.of((short) -1, (short) 1, (short) 2, (short) 3, "54696d656f7574", "Timeout"),
        Arguments.of((short) -32768, (short) 32767, (short) -32768, (short) -1, "", ""),
        Arguments.of((short) -5, (short) 4, (short) 0, (short) 1021, "54203230b043", "T 20\u00b0C"));
  }

  @ParameterizedTest
  @MethodSource("driverRecords")
  void aDriverErrorWithoutHolderThrowsGDIDDErrorOfTheRecord(short returncode, short qual, short grade, short code,
                                                            String hex, String text) {
    GDIDDError error = assertThrows(GDIDDError.class, () -> JniTestBed.mapResult(
        DRIVER_ERROR, returncode, qual, grade, code, HexFormat.of().parseHex(hex), null));
    assertEquals(GDIDDError.class, error.getClass());
    assertEquals(returncode, error.getReturncode());
    assertEquals(qual, error.getQual());
    assertEquals(grade, error.getGrade());
    assertEquals(code, error.getCode());
    assertEquals(text, error.getText());
    assertEquals(text, error.getMessage());
  }

  @Test
  void aDriverErrorWithHolderFillsTheHolderAndThrowsIt() {
    CountingHolder holder = new CountingHolder();
    GDIDDError thrown = assertThrows(GDIDDError.class, () -> JniTestBed.mapResult(
        DRIVER_ERROR, (short) -1, (short) 1, (short) -2, (short) 77, "Busy".getBytes(StandardCharsets.UTF_8), holder));
    assertSame(holder, thrown);
    assertEquals(1, holder.sets);
    assertEquals(-1, holder.getReturncode());
    assertEquals(1, holder.getQual());
    assertEquals(-2, holder.getGrade());
    assertEquals(77, holder.getCode());
    assertEquals("Busy", holder.getText());
  }

  @ParameterizedTest
  @CsvSource({"0, 0, 0, 0, ''", "0, 1, 2, 3, left by the coordinator"})
  void successWithHolderCallsSetAndThrowsNothing(short returncode, short qual, short grade, short code, String text) {
    CountingHolder holder = new CountingHolder();
    assertTrue(assertDoesNotThrow(() -> JniTestBed.mapResult((short) 0, returncode, qual, grade, code,
                                                             text.getBytes(StandardCharsets.UTF_8), holder)));
    assertEquals(1, holder.sets);
    assertEquals(qual, holder.getQual());
    assertEquals(grade, holder.getGrade());
    assertEquals(code, holder.getCode());
    assertEquals(text, holder.getText());
  }

  @ParameterizedTest
  @ValueSource(shorts = {-1004, -1021, -3002, -209, 1})
  void anyOtherResultThrowsGDICOErrorWithTheCode(short result) {
    GDICOError error = assertThrows(GDICOError.class,
                                    () -> JniTestBed.mapResult(result, (short) 0, (short) 0, (short) 0, (short) 0, null, null));
    assertEquals(result, error.getErrorCode());

    CountingHolder holder = new CountingHolder();
    GDICOError withHolder = assertThrows(GDICOError.class, () -> JniTestBed.mapResult(
        result, (short) -1, (short) 1, (short) 1, (short) 1, null, holder));
    assertEquals(result, withHolder.getErrorCode());
    assertEquals(1, holder.sets, "the holder is filled whatever the result");
  }

  @Test
  void raiseGDICOErrorBuildsItFromTheShortCode() {
    GDICOError error = assertThrows(GDICOError.class, () -> JniTestBed.raiseGDICOError((short) -1004));
    assertEquals(GDICOError.class, error.getClass());
    assertEquals((short) -1004, error.getErrorCode());
  }

  @Test
  void ofTwoRaisesOnlyTheSecondIsPending() {
    GDICOError error = assertThrows(GDICOError.class, () -> JniTestBed.raiseTwice("first", (short) -1021));
    assertEquals((short) -1021, error.getErrorCode());
  }

  @Test
  void aDDReturnIsAValueOfTheRecord() {
    GDIDDReturn value = (GDIDDReturn) JniTestBed.makeDDReturn((short) -1, (short) 2, (short) 3, (short) -4,
                                                             "done".getBytes(StandardCharsets.UTF_8));
    assertEquals(-1, value.getReturncode());
    assertEquals(2, value.getQual());
    assertEquals(3, value.getGrade());
    assertEquals(-4, value.getCode());
    assertEquals("done", value.getText());
  }

  @Test
  void aDDReturnWithoutItsConstructorRaisesMissingMethodAndMakesNoObject() throws Exception {
    try (URLClassLoader stubs = TestLoaders.withStubs()) {
      assertTrue(JniTestBed.setClassLoaderFrom(TestLoaders.instanceOf(stubs, "tolv22.internals.interfaces.IDCDModule")));
      Throwable error = assertThrows(Throwable.class, () -> JniTestBed.makeDDReturn(
          (short) 0, (short) 0, (short) 0, (short) 0, null));
      assertEquals("tolv22.errors.GDIError", error.getClass().getName());
      assertEquals("Missing method : tolv22/types/GDIDDReturn<init>(SIIILjava/lang/String;)V", error.getMessage());
      assertTrue(JniTestBed.lastObjectWasNull());
    }
  }

  static Stream<Arguments> missingClasses() {
    return Stream.of(
        Arguments.of(new String[] {"tolv22.errors.GDICOError"}, "tolv22.errors.GDIError",
                     "Missing java class : tolv22/errors/GDICOError"),
        Arguments.of(new String[] {"tolv22.errors.GDICOError", "tolv22.errors.GDIError"},
                     "java.lang.IllegalStateException", "Missing java class : tolv22/errors/GDICOError"));
  }

  @ParameterizedTest
  @MethodSource("missingClasses")
  void aMissingExceptionClassStillLeavesAnExceptionPending(String[] hidden, String thrownClass, String message)
      throws Exception {
    try (URLClassLoader hiding = TestLoaders.hiding(hidden)) {
      assertTrue(JniTestBed.setClassLoaderFrom(TestLoaders.instanceOf(hiding, "tolv22.internals.interfaces.IDCDModule")));
      Throwable error = assertThrows(Throwable.class, () -> JniTestBed.raiseGDICOError((short) -1004));
      assertEquals(thrownClass, error.getClass().getName());
      assertEquals(message, error.getMessage());
    }
  }

  @Test
  void withoutGDIErrorABindingErrorIsAnIllegalStateException() throws Exception {
    try (URLClassLoader hiding = TestLoaders.hiding("tolv22.errors.GDIError")) {
      assertTrue(JniTestBed.setClassLoaderFrom(TestLoaders.instanceOf(hiding, "tolv22.internals.interfaces.IDCDModule")));
      IllegalStateException error = assertThrows(IllegalStateException.class,
                                                 () -> JniTestBed.raiseGDIError("JNI : \u00e4 text"));
      assertEquals("JNI : \u00e4 text", error.getMessage());
    }
  }

  @Test
  void aNativeExceptionInAnExportBecomesTheUnexpectedExceptionText() {
    long item = FakeCoordinator.newModule("VD");
    try {
      FakeCoordinator.throwFrom(item, "GDICOGetIdentifier");
      GDIError error = assertThrows(GDIError.class, () -> new IDCDModule(item).GDICOGetIdentifier());
      assertEquals(GDIError.class, error.getClass());
      assertEquals("CPP (DCDBaseItem::GDICOGetIdentifier) : throws an unexpected exception.", error.getMessage());
      assertEquals(1, FakeCoordinator.callCount(item, "GDICOGetIdentifier"));
    } finally {
      FakeCoordinator.delete(item);
    }
  }

  @Test
  void aCoordinatorResultOfAnExportThrowsGDICOError() {
    long item = FakeCoordinator.newModule("VD");
    try {
      FakeCoordinator.setResult(item, "GDICOGetIdentifier", (short) -1021);
      GDICOError error = assertThrows(GDICOError.class, () -> new IDCDModule(item).GDICOGetIdentifier());
      assertEquals((short) -1021, error.getErrorCode());
    } finally {
      FakeCoordinator.delete(item);
    }
  }

  @Test
  void aHolderWithoutSetRaisesDidNotFindMethodAndIsStillThrownOnADriverError() {
    GDIError error = assertThrows(GDIError.class, () -> JniTestBed.mapResult(
        (short) 0, (short) 0, (short) 0, (short) 0, (short) 0, null, new HolderWithoutSet()));
    assertEquals("JAVA (CJNIException::CallSet) : Didn't find method : set(SIIILjava/lang/String;)V", error.getMessage());

    HolderWithoutSet holder = new HolderWithoutSet();
    HolderWithoutSet thrown = assertThrows(HolderWithoutSet.class, () -> JniTestBed.mapResult(
        DRIVER_ERROR, (short) 0, (short) 0, (short) 0, (short) 0, null, holder));
    assertSame(holder, thrown);
  }
}
