package gditest.jni;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.lang.reflect.Array;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.Objects;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;
import tolv22.errors.GDICOError;
import tolv22.errors.GDIError;
import tolv22.internals.interfaces.IGDIDataBaseType;
import tolv22.internals.interfaces.IGDIDataCharSequence;
import tolv22.internals.interfaces.IGDIDataLongSequence;
import tolv22.internals.interfaces.IGDIDataShortSequence;
import tolv22.internals.interfaces.IGDIDataUCharSequence;
import tolv22.internals.interfaces.IGDIDataUShortSequence;

/** Whole-sequence access to sequences of the nine simple element types, and their string forms. */
class JniSequenceTest extends FakeValueTest {
  private long sequence(int elementType) {
    return value(21, elementType);
  }

  private static IGDIDataBaseType peer(long address) {
    return (IGDIDataBaseType) JniTestBed.unionObjectOf(address);
  }

  private static long size(long address) {
    return FakeCoordinator.number(address, "GDIDATAGetCurrentSize", 0);
  }

  /** Engine contents of a sequence: its size and bytes. */
  private static void holding(long address, byte[] bytes, int size) {
    FakeCoordinator.setNumbers(address, "GDIDATAGetCurrentSize", new long[] {size});
    FakeCoordinator.setData(address, bytes);
  }

  @ParameterizedTest
  @MethodSource("gditest.jni.JniArrayTest#conversions")
  void theJavaArrayBecomesTheWholeSequence(ElementKind kind, Object written, long[] stored, Object read) {
    long address = sequence(kind.type);
    IGDIDataBaseType peer = peer(address);
    kind.setSequence(peer, written);
    assertEquals(stored.length, size(address));
    assertArrayEquals(kind.engineBytes(stored), FakeCoordinator.data(address));
    Object copy = kind.getSequence(peer);
    assertTrue(Objects.deepEquals(new Object[] {read}, new Object[] {copy}), kind + " read back");
  }

  @Test
  void aLongAndAnUnsignedLongSequenceOfTheSameArray() {
    long[] given = {1, -1, 4294967301L};
    long signed = sequence(6);
    ((IGDIDataLongSequence) peer(signed)).GDIDATASetAsArray(given);
    assertEquals(3, size(signed));
    assertArrayEquals(ElementKind.LONG.engineBytes(1, -1, 5), FakeCoordinator.data(signed));
    assertArrayEquals(new long[] {1, -1, 5}, ((IGDIDataLongSequence) peer(signed)).GDIDATAGetCopyAsArray());
    long unsigned = sequence(7);
    ElementKind.ULONG.setSequence(peer(unsigned), given);
    assertArrayEquals(new long[] {1, 4294967295L, 5}, (long[]) ElementKind.ULONG.getSequence(peer(unsigned)));
  }

  @ParameterizedTest
  @MethodSource("gditest.jni.ElementKind#all")
  void nullOrAnEmptyArrayEmptiesTheSequenceWhichReadsAsAnEmptyArray(ElementKind kind) {
    long address = sequence(kind.type);
    IGDIDataBaseType peer = peer(address);
    for (Object empty : new Object[] {null, kind.javaArray()}) {
      holding(address, kind.engineBytes(1, 1), 2);
      kind.setSequence(peer, empty);
      assertEquals(0, size(address));
      Object copy = kind.getSequence(peer);
      assertNotNull(copy);
      assertEquals(0, Array.getLength(copy));
    }
  }

  @Test
  void aRefusedSizeChangeIsTheEnginesStatusAndWritesNothing() {
    long address = sequence(6);
    FakeCoordinator.setNumbers(address, "GDIDATAGetSequenceType", new long[] {0});
    FakeCoordinator.setNumbers(address, "GDIDATAGetMaxElementNumber", new long[] {2});
    FakeCoordinator.setResult(address, "GDIDATASetCurrentSize", (short) -1003);
    IGDIDataLongSequence peer = (IGDIDataLongSequence) peer(address);
    GDICOError refused = assertThrows(GDICOError.class, () -> peer.GDIDATASetAsArray(new long[] {1, 2, 3}));
    assertEquals(-1003, refused.getErrorCode(), "the engine's status, not -2004");
    assertEquals("3", FakeCoordinator.recordedText(address, "GDIDATASetCurrentSize"));
    assertEquals(0, FakeCoordinator.callCount(address, "GDIDATASetValue"));
  }

  @Test
  void aByteStringIsStoredWithItsTerminatingZero() {
    long address = sequence(1);
    IGDIDataCharSequence peer = (IGDIDataCharSequence) peer(address);
    peer.GDIDATASetAsString("abc");
    assertEquals(4, size(address));
    assertArrayEquals(new byte[] {'a', 'b', 'c', 0}, FakeCoordinator.data(address));
    assertEquals("abc", peer.GDIDATAGetCopyAsString());

    peer.GDIDATASetAsString(null);
    assertEquals(1, size(address));
    assertArrayEquals(new byte[] {0}, FakeCoordinator.data(address));
    assertEquals("", peer.GDIDATAGetCopyAsString());

    peer.GDIDATASetAsString("\u00e4");
    assertEquals(3, size(address));
    assertArrayEquals(new byte[] {(byte) 0xC3, (byte) 0xA4, 0}, FakeCoordinator.data(address));
    assertEquals("\u00e4", peer.GDIDATAGetCopyAsString());

    holding(address, new byte[] {'a', 0, 'b'}, 3);
    assertEquals("a", peer.GDIDATAGetCopyAsString());
    assertArrayEquals(new char[] {'a', 0, 'b'}, peer.GDIDATAGetCopyAsArray());
  }

  @Test
  void anOctetSequenceReadsEngineBytesAsAValidString() {
    long address = sequence(25);
    IGDIDataUCharSequence peer = (IGDIDataUCharSequence) peer(address);
    peer.GDIDATASetAsArray(new short[] {-1, 0xB0, 'C'});
    assertArrayEquals(new short[] {255, 0xB0, 'C'}, peer.GDIDATAGetCopyAsArray());
    assertEquals("\u00ff\u00b0C", peer.GDIDATAGetCopyAsString());
    peer.GDIDATASetAsString("ok");
    assertArrayEquals(new byte[] {'o', 'k', 0}, FakeCoordinator.data(address));
  }

  @ParameterizedTest
  @ValueSource(ints = {3, 4})
  void aUnitStringHasNoTerminatorAndKeepsItsZeros(int type) {
    long address = sequence(type);
    IGDIDataBaseType peer = peer(address);
    ByteBuffer units = ByteBuffer.allocate(6).order(ByteOrder.LITTLE_ENDIAN).putShort((short) 'a')
                           .putShort((short) 'b').putShort((short) 'c');
    if (type == 3) {
      ((IGDIDataShortSequence) peer).GDIDATASetAsString("abc");
    } else {
      ((IGDIDataUShortSequence) peer).GDIDATASetAsString("abc");
    }
    assertEquals(3, size(address));
    assertArrayEquals(units.array(), FakeCoordinator.data(address));

    holding(address, ElementKind.SHORT.engineBytes(65, 0, 66), 3);
    String read = type == 3 ? ((IGDIDataShortSequence) peer).GDIDATAGetCopyAsString()
                            : ((IGDIDataUShortSequence) peer).GDIDATAGetCopyAsString();
    assertEquals("A\0B", read);

    if (type == 3) {
      ((IGDIDataShortSequence) peer).GDIDATASetAsString(null);
    } else {
      ((IGDIDataUShortSequence) peer).GDIDATASetAsString(null);
    }
    assertEquals(0, size(address));
  }

  static Stream<Arguments> failingCalls() {
    return Stream.of(Arguments.of("GDIDATASetCurrentSize", true), Arguments.of("GDIDATASetValue", true),
                     Arguments.of("GDIDATAGetCurrentSize", false), Arguments.of("GDIDATAGetValue", false));
  }

  @ParameterizedTest
  @MethodSource("failingCalls")
  void aFailingEngineCallIsRaisedWithItsStatusOrItsName(String method, boolean write) {
    for (boolean asString : new boolean[] {false, true}) {
      long address = sequence(4);
      IGDIDataUShortSequence peer = (IGDIDataUShortSequence) peer(address);
      holding(address, ElementKind.USHORT.engineBytes(1), 1);
      Runnable call = write ? (asString ? () -> peer.GDIDATASetAsString("x")
                                        : () -> peer.GDIDATASetAsArray(new int[] {70000}))
                            : (asString ? peer::GDIDATAGetCopyAsString : peer::GDIDATAGetCopyAsArray);
      FakeCoordinator.setResult(address, method, (short) -1021);
      assertEquals(-1021, assertThrows(GDICOError.class, call::run).getErrorCode());
      FakeCoordinator.throwFrom(address, method);
      assertEquals("CPP (GDIDataSequence::" + method + ") : throws an unexpected exception.",
                   assertThrows(GDIError.class, call::run).getMessage());
    }
  }

  @ParameterizedTest
  @MethodSource("gditest.jni.ElementKind#all")
  void aWrapperWithoutAddressNamesItsClassAndMethod(ElementKind kind) {
    IGDIDataBaseType orphan = (IGDIDataBaseType) JniTestBed.allocate(peer(sequence(kind.type)).getClass());
    String prefix = "JNI (GDIData" + kind.name + "Sequence::";
    assertEquals(prefix + "GDIDATASetAsArray) : Missing mapped native object (GDIDataSequence)",
                 assertThrows(GDIError.class, () -> kind.setSequence(orphan, null)).getMessage());
    assertEquals(prefix + "GDIDATAGetCopyAsArray) : Missing mapped native object (GDIDataSequence)",
                 assertThrows(GDIError.class, () -> kind.getSequence(orphan)).getMessage());
  }

  @Test
  void theStringFormsWithoutAddressNameTheirClass() {
    IGDIDataCharSequence orphan = new IGDIDataCharSequence();
    assertEquals("JNI (GDIDataCharSequence::GDIDATASetAsString) : Missing mapped native object (GDIDataSequence)",
                 assertThrows(GDIError.class, () -> orphan.GDIDATASetAsString("a")).getMessage());
    assertEquals("JNI (GDIDataUShortSequence::GDIDATAGetCopyAsString) : Missing mapped native object "
                     + "(GDIDataSequence)",
                 assertThrows(GDIError.class, () -> new IGDIDataUShortSequence().GDIDATAGetCopyAsString())
                     .getMessage());
  }
}
