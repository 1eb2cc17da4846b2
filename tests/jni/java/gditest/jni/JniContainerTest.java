package gditest.jni;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertInstanceOf;
import static org.junit.jupiter.api.Assertions.assertNotSame;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.util.function.BiFunction;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import tolv22.enums.GDIDATATYPE;
import tolv22.enums.GDISEQUENCETYPE;
import tolv22.errors.GDICOError;
import tolv22.errors.GDIError;
import tolv22.internals.interfaces.IGDIDataArray;
import tolv22.internals.interfaces.IGDIDataBaseType;
import tolv22.internals.interfaces.IGDIDataLongSequence;
import tolv22.internals.interfaces.IGDIDataSequence;
import tolv22.internals.interfaces.IGDIDataStructure;

/** Arrays and sequences as containers: counts, kinds, element types and elements by index. */
class JniContainerTest extends FakeValueTest {
  /** A container of structures (no typed class), its class name and one of its index methods. */
  static Stream<Arguments> indexMethods() {
    BiFunction<Long, Long, IGDIDataBaseType> arrayByIndex =
        (address, index) -> new IGDIDataArray(address).GDIDATAGetSubTypeByIndex(index);
    BiFunction<Long, Long, IGDIDataBaseType> arrayCopy =
        (address, index) -> new IGDIDataArray(address).GDIDATAGetCopySubTypeByIndex(index);
    BiFunction<Long, Long, IGDIDataBaseType> sequenceByIndex =
        (address, index) -> new IGDIDataSequence(address).GDIDATAGetSubTypeByIndex(index);
    BiFunction<Long, Long, IGDIDataBaseType> sequenceCopy =
        (address, index) -> new IGDIDataSequence(address).GDIDATAGetCopySubTypeByIndex(index);
    return Stream.of(Arguments.of(20, "GDIDataArray", "GDIDATAGetSubTypeByIndex", arrayByIndex),
                     Arguments.of(20, "GDIDataArray", "GDIDATAGetCopySubTypeByIndex", arrayCopy),
                     Arguments.of(21, "GDIDataSequence", "GDIDATAGetSubTypeByIndex", sequenceByIndex),
                     Arguments.of(21, "GDIDataSequence", "GDIDATAGetCopySubTypeByIndex", sequenceCopy));
  }

  @ParameterizedTest
  @MethodSource("indexMethods")
  void anIndexOutside32BitsIsRefusedWithoutAskingTheEngine(int type, String className, String method,
                                                          BiFunction<Long, Long, IGDIDataBaseType> call) {
    long container = value(type, 23);
    for (long index : new long[] {-1, 4294967296L, Long.MIN_VALUE}) {
      assertEquals(-1026, assertThrows(GDICOError.class, () -> call.apply(container, index)).getErrorCode());
    }
    assertEquals(0, FakeCoordinator.callCount(container, method));

    FakeCoordinator.setResult(container, method, (short) -1026);
    assertEquals(-1026, assertThrows(GDICOError.class, () -> call.apply(container, 4294967295L)).getErrorCode());
    assertEquals(1, FakeCoordinator.callCount(container, method));
    assertEquals("4294967295", FakeCoordinator.recordedText(container, method));
  }

  @ParameterizedTest
  @MethodSource("indexMethods")
  void anElementIsANewWrapperOfItsValueType(int type, String className, String method,
                                           BiFunction<Long, Long, IGDIDataBaseType> call) {
    long container = value(type, 23);
    long structure = value(23, 0);
    FakeCoordinator.setOutput(container, method, structure);
    IGDIDataBaseType first = call.apply(container, 2L);
    assertInstanceOf(IGDIDataStructure.class, first);
    assertEquals(structure, JniTestBed.addressOf(first));
    assertEquals("2", FakeCoordinator.recordedText(container, method));
    assertNotSame(first, call.apply(container, 2L));

    long innerSequence = value(21, 6);
    FakeCoordinator.setOutput(container, method, innerSequence);
    assertInstanceOf(IGDIDataLongSequence.class, call.apply(container, 0L));

    FakeCoordinator.setOutput(container, method, 0);
    assertEquals("CPP (" + className + "::" + method + ") : returned zero object but non error.",
                 assertThrows(GDIError.class, () -> call.apply(container, 0L)).getMessage());
    FakeCoordinator.throwFrom(container, method);
    assertEquals("CPP (" + className + "::" + method + ") : throws an unexpected exception.",
                 assertThrows(GDIError.class, () -> call.apply(container, 0L)).getMessage());
    assertEquals("JNI (" + className + "::" + method + ") : Missing mapped native object (" + className + ")",
                 assertThrows(GDIError.class, () -> call.apply(0L, 0L)).getMessage());
  }

  @Test
  void theCurrentSizeIsTheEnginesDecisionWithin32Bits() {
    long address = value(21, 6);
    IGDIDataSequence sequence = new IGDIDataSequence(address);
    assertEquals(-1026, assertThrows(GDICOError.class, () -> sequence.GDIDATASetCurrentSize(4294967296L))
                            .getErrorCode());
    assertEquals(-1026, assertThrows(GDICOError.class, () -> sequence.GDIDATASetCurrentSize(-1)).getErrorCode());
    assertEquals(0, FakeCoordinator.callCount(address, "GDIDATASetCurrentSize"));

    FakeCoordinator.setNumbers(address, "GDIDATAGetMaxElementNumber", new long[] {2});
    sequence.GDIDATASetCurrentSize(4294967295L);
    assertEquals("4294967295", FakeCoordinator.recordedText(address, "GDIDATASetCurrentSize"));
    assertEquals(4294967295L, sequence.GDIDATAGetCurrentSize(), "zero-extended, never negative");

    FakeCoordinator.setResult(address, "GDIDATASetCurrentSize", (short) -1003);
    assertEquals(-1003, assertThrows(GDICOError.class, () -> sequence.GDIDATASetCurrentSize(3)).getErrorCode());
    FakeCoordinator.setResult(address, "GDIDATAGetCurrentSize", (short) -1021);
    assertEquals(-1021, assertThrows(GDICOError.class, sequence::GDIDATAGetCurrentSize).getErrorCode());
    FakeCoordinator.throwFrom(address, "GDIDATAGetMaxElementNumber");
    assertEquals("CPP (GDIDataSequence::GDIDATAGetMaxElementNumber) : throws an unexpected exception.",
                 assertThrows(GDIError.class, sequence::GDIDATAGetMaxElementNumber).getMessage());
  }

  @Test
  void anUnboundedSequenceHasMaximumZeroABoundedOneItsMaximum() {
    long unbounded = value(21, 6);
    FakeCoordinator.setNumbers(unbounded, "GDIDATAGetSequenceType", new long[] {1});
    assertSame(GDISEQUENCETYPE.st_Unlimited, new IGDIDataSequence(unbounded).GDIDATAGetSequenceType());
    assertEquals(0L, new IGDIDataSequence(unbounded).GDIDATAGetMaxElementNumber());

    long bounded = value(21, 6);
    FakeCoordinator.setNumbers(bounded, "GDIDATAGetSequenceType", new long[] {0});
    FakeCoordinator.setNumbers(bounded, "GDIDATAGetMaxElementNumber", new long[] {4294967295L});
    assertSame(GDISEQUENCETYPE.st_Limited, new IGDIDataSequence(bounded).GDIDATAGetSequenceType());
    assertEquals(4294967295L, new IGDIDataSequence(bounded).GDIDATAGetMaxElementNumber());

    FakeCoordinator.setResult(bounded, "GDIDATAGetSequenceType", (short) -1021);
    assertEquals(-1021, assertThrows(GDICOError.class, () -> new IGDIDataSequence(bounded).GDIDATAGetSequenceType())
                            .getErrorCode());
  }

  @Test
  void theArrayMaximumIsZeroExtended() {
    long address = value(20, 23);
    FakeCoordinator.setNumbers(address, "GDIDATAGetMaxElementNumber", new long[] {4294967295L});
    assertEquals(4294967295L, new IGDIDataArray(address).GDIDATAGetMaxElementNumber());
    assertEquals("JNI (GDIDataArray::GDIDATAGetMaxElementNumber) : Missing mapped native object (GDIDataArray)",
                 assertThrows(GDIError.class, () -> new IGDIDataArray().GDIDATAGetMaxElementNumber()).getMessage());
  }

  @Test
  void theElementTypeIsTheConstantOfItsCode() {
    long array = value(20, 9);
    long sequence = value(21, 23);
    assertSame(GDIDATATYPE.gdidt_Double, new IGDIDataArray(array).GDIDATAGetElementType());
    assertSame(GDIDATATYPE.gdidt_Struct, new IGDIDataSequence(sequence).GDIDATAGetElementType());
    FakeCoordinator.setResult(sequence, "GDIDATAGetElementType", (short) -1021);
    assertEquals(-1021, assertThrows(GDICOError.class, () -> new IGDIDataSequence(sequence).GDIDATAGetElementType())
                            .getErrorCode());
    // These two name the trace module in place of the class.
    FakeCoordinator.throwFrom(array, "GDIDATAGetElementType");
    assertEquals("CPP (JNI_GDIDataArray::GDIDATAGetElementType) : throws an unexpected exception.",
                 assertThrows(GDIError.class, () -> new IGDIDataArray(array).GDIDATAGetElementType()).getMessage());
    FakeCoordinator.throwFrom(sequence, "GDIDATAGetElementType");
    assertEquals("CPP (JNI_GDIDataSequence::GDIDATAGetElementType) : throws an unexpected exception.",
                 assertThrows(GDIError.class, () -> new IGDIDataSequence(sequence).GDIDATAGetElementType())
                     .getMessage());
  }
}
