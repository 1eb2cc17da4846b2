package gditest.jni;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertInstanceOf;
import static org.junit.jupiter.api.Assertions.assertNotSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.lang.reflect.Array;
import java.util.Arrays;
import java.util.Objects;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import tolv22.errors.GDICOError;
import tolv22.errors.GDIError;
import tolv22.internals.interfaces.IGDIDataArray;
import tolv22.internals.interfaces.IGDIDataBaseType;
import tolv22.internals.interfaces.IGDIDataBooleanArray;
import tolv22.internals.interfaces.IGDIDataCharArray;
import tolv22.internals.interfaces.IGDIDataDoubleArray;
import tolv22.internals.interfaces.IGDIDataLongArray;

/** Whole-array access to arrays of the nine simple element types. */
class JniArrayTest extends FakeValueTest {
  /** An engine array of the kind with the maximum element number. */
  private long array(ElementKind kind, long maximum) {
    long address = value(20, kind.type);
    FakeCoordinator.setNumbers(address, "GDIDATAGetMaxElementNumber", new long[] {maximum});
    return address;
  }

  /** The typed wrapper the binding chooses for the value. */
  private static IGDIDataBaseType peer(long address) {
    return (IGDIDataBaseType) JniTestBed.unionObjectOf(address);
  }

  private static void assertJavaArray(Object expected, Object actual) {
    assertTrue(Objects.deepEquals(new Object[] {expected}, new Object[] {actual}),
               () -> describe(expected) + " expected, read " + describe(actual));
  }

  private static String describe(Object array) {
    if (array == null) {
      return "null";
    }
    StringBuilder text = new StringBuilder("[");
    for (int i = 0; i < Array.getLength(array); ++i) {
      text.append(i == 0 ? "" : ", ").append(Array.get(array, i));
    }
    return text.append(']').toString();
  }

  /** Kind, Java array written, engine elements stored, Java array read back. */
  static Stream<Arguments> conversions() {
    return Stream.of(
        Arguments.of(ElementKind.USHORT, new int[] {70000, -1, 65535}, new long[] {4464, 65535, 65535},
                     new int[] {4464, 65535, 65535}),
        Arguments.of(ElementKind.UCHAR, new short[] {-1, 256, 200}, new long[] {255, 0, 200},
                     new short[] {255, 0, 200}),
        Arguments.of(ElementKind.CHAR, new char[] {'\u00e4', '\u0141', 'A'}, new long[] {0xE4, 0x41, 0x41},
                     new char[] {'\uffe4', 'A', 'A'}),
        Arguments.of(ElementKind.LONG, new long[] {4294967301L, -1, Integer.MIN_VALUE},
                     new long[] {5, -1, Integer.MIN_VALUE}, new long[] {5, -1, Integer.MIN_VALUE}),
        Arguments.of(ElementKind.ULONG, new long[] {-1, 4294967301L, 7}, new long[] {0xFFFFFFFFL, 5, 7},
                     new long[] {4294967295L, 5, 7}),
        Arguments.of(ElementKind.SHORT, new short[] {-32768, 32767, -1}, new long[] {-32768, 32767, -1},
                     new short[] {-32768, 32767, -1}),
        Arguments.of(ElementKind.BOOLEAN, new boolean[] {true, false, true}, new long[] {1, 0, 1},
                     new boolean[] {true, false, true}),
        Arguments.of(ElementKind.FLOAT, new float[] {-12, 0, 1e6f}, new long[] {-12, 0, 1000000},
                     new float[] {-12, 0, 1e6f}),
        Arguments.of(ElementKind.DOUBLE, new double[] {-3, 0, 4e9}, new long[] {-3, 0, 4000000000L},
                     new double[] {-3, 0, 4e9}));
  }

  @ParameterizedTest
  @MethodSource("conversions")
  void elementsAreConvertedBothWaysAndTheEarlierEntryPointDoesTheSame(ElementKind kind, Object written,
                                                                      long[] stored, Object read) {
    long address = array(kind, 3);
    IGDIDataBaseType peer = peer(address);
    kind.setArray(peer, written);
    assertArrayEquals(kind.engineBytes(stored), FakeCoordinator.data(address));
    assertJavaArray(read, kind.getArray(peer));

    String bak = kind.arrayBakExport();
    if (bak != null) {
      FakeCoordinator.setData(address, new byte[0]);
      assertTrue(JniTestBed.callExport(bak, peer, written), bak);
      assertArrayEquals(kind.engineBytes(stored), FakeCoordinator.data(address), bak);
    }
  }

  @Test
  void anyNonZeroEngineBooleanReadsTrue() {
    long address = array(ElementKind.BOOLEAN, 3);
    FakeCoordinator.setData(address, new byte[] {2, 0, (byte) 0xFF});
    assertArrayEquals(new boolean[] {true, false, true},
                      ((IGDIDataBooleanArray) peer(address)).GDIDATAGetCopyAsArray());
  }

  static Stream<Arguments> kindsAndEntryPoints() {
    return ElementKind.all().stream().flatMap(kind -> kind.arrayBakExport() == null
                                                          ? Stream.of(Arguments.of(kind, false))
                                                          : Stream.of(Arguments.of(kind, false),
                                                                      Arguments.of(kind, true)));
  }

  private static void set(ElementKind kind, IGDIDataBaseType peer, Object values, boolean earlier) {
    if (earlier) {
      assertTrue(JniTestBed.callExport(kind.arrayBakExport(), peer, values));
    } else {
      kind.setArray(peer, values);
    }
  }

  private static byte[] filled(int size) {
    byte[] bytes = new byte[size];
    Arrays.fill(bytes, (byte) 0x5A);
    return bytes;
  }

  @ParameterizedTest
  @MethodSource("kindsAndEntryPoints")
  void aWriteReplacesTheWholeArrayAndZeroFillsTheRest(ElementKind kind, boolean earlier) {
    long address = array(kind, 4);
    IGDIDataBaseType peer = peer(address);

    FakeCoordinator.setData(address, filled(4 * kind.width));
    set(kind, peer, kind.javaArray(1, 1), earlier);
    assertArrayEquals(kind.engineBytes(1, 1, 0, 0), FakeCoordinator.data(address), "shorter Java array");

    FakeCoordinator.setData(address, filled(4 * kind.width));
    set(kind, peer, null, earlier);
    assertArrayEquals(kind.engineBytes(0, 0, 0, 0), FakeCoordinator.data(address), "null");

    set(kind, peer, kind.javaArray(1, 0, 1, 1), earlier);
    assertArrayEquals(kind.engineBytes(1, 0, 1, 1), FakeCoordinator.data(address), "exactly the maximum");
  }

  @ParameterizedTest
  @MethodSource("kindsAndEntryPoints")
  void aJavaArrayLongerThanTheEngineArrayIsRefusedAndChangesNothing(ElementKind kind, boolean earlier) {
    long address = array(kind, 2);
    IGDIDataBaseType peer = peer(address);
    FakeCoordinator.setData(address, kind.engineBytes(1, 1));
    GDICOError refused = assertThrows(GDICOError.class, () -> set(kind, peer, kind.javaArray(0, 0, 0), earlier));
    assertEquals(-2004, refused.getErrorCode());
    assertEquals(0, FakeCoordinator.callCount(address, "GDIDATASetValue"));
    assertArrayEquals(kind.engineBytes(1, 1), FakeCoordinator.data(address));
  }

  @ParameterizedTest
  @MethodSource("kindsAndEntryPoints")
  void anArrayWithoutElements(ElementKind kind, boolean earlier) {
    long address = array(kind, 0);
    IGDIDataBaseType peer = peer(address);
    Object empty = kind.getArray(peer);
    assertEquals(0, Array.getLength(empty));
    set(kind, peer, null, earlier);
    set(kind, peer, empty, earlier);
    assertEquals(-2004, assertThrows(GDICOError.class, () -> set(kind, peer, kind.javaArray(1), earlier))
                            .getErrorCode());
  }

  @Test
  void twoCopiesAreTwoArraysWithEqualContents() {
    long address = array(ElementKind.DOUBLE, 3);
    IGDIDataDoubleArray peer = (IGDIDataDoubleArray) peer(address);
    peer.GDIDATASetAsArray(new double[] {0.5, -0.25, 1e300});
    double[] first = peer.GDIDATAGetCopyAsArray();
    double[] second = peer.GDIDATAGetCopyAsArray();
    assertNotSame(first, second);
    assertArrayEquals(first, second);
    first[0] = 7;
    assertArrayEquals(new double[] {0.5, -0.25, 1e300}, peer.GDIDATAGetCopyAsArray(), "a copy, not a view");
  }

  @Test
  void aRefusedReadOrWriteIsTheEngineStatus() {
    long address = array(ElementKind.LONG, 2);
    IGDIDataLongArray peer = (IGDIDataLongArray) peer(address);
    FakeCoordinator.setResult(address, "GDIDATAGetValue", (short) -1021);
    assertEquals(-1021, assertThrows(GDICOError.class, peer::GDIDATAGetCopyAsArray).getErrorCode());
    FakeCoordinator.setResult(address, "GDIDATASetValue", (short) -1021);
    assertEquals(-1021,
                 assertThrows(GDICOError.class, () -> peer.GDIDATASetAsArray(new long[] {1})).getErrorCode());
  }

  static Stream<Arguments> throwingCalls() {
    return Stream.of(
        Arguments.of("GDIDATAGetMaxElementNumber", true, "CPP (GDIDataArray::GDIDATAGetMaxElementNumber)"),
        Arguments.of("GDIDATAGetMaxElementNumber", false, "CPP (GDIDataArray::GDIDATAGetMaxElementNumber)"),
        Arguments.of("GDIDATASetValue", true, "CPP (GDIDataArray::GDIDATASetValue)"),
        Arguments.of("GDIDATAGetValue", false, "CPP (GDIDataArray::GDIDATAGetValue)"));
  }

  @ParameterizedTest
  @MethodSource("throwingCalls")
  void aNativeExceptionOfTheEngineNamesTheCallThatThrew(String method, boolean write, String named) {
    long address = array(ElementKind.CHAR, 2);
    IGDIDataCharArray peer = (IGDIDataCharArray) peer(address);
    FakeCoordinator.throwFrom(address, method);
    GDIError error = assertThrows(GDIError.class, () -> {
      if (write) {
        peer.GDIDATASetAsArray(new char[] {'a'});
      } else {
        peer.GDIDATAGetCopyAsArray();
      }
    });
    assertEquals(named + " : throws an unexpected exception.", error.getMessage());
  }

  @ParameterizedTest
  @MethodSource("kindsAndEntryPoints")
  void aWrapperWithoutAddressNamesItsClassAndMethod(ElementKind kind, boolean earlier) {
    IGDIDataBaseType peer = (IGDIDataBaseType) JniTestBed.allocate(
        peer(array(kind, 1)).getClass());
    String prefix = "JNI (GDIData" + kind.name + "Array::";
    assertEquals(prefix + "GDIDATASetAsArray) : Missing mapped native object (GDIDataArray)",
                 assertThrows(GDIError.class, () -> set(kind, peer, null, earlier)).getMessage());
    assertEquals(prefix + "GDIDATAGetCopyAsArray) : Missing mapped native object (GDIDataArray)",
                 assertThrows(GDIError.class, () -> kind.getArray(peer)).getMessage());
  }

  @Test
  void theWrapperOfEachArrayIsTheClassOfItsElementType() {
    for (ElementKind kind : ElementKind.all()) {
      IGDIDataBaseType peer = peer(array(kind, 1));
      assertEquals("IGDIData" + kind.name + "Array", peer.getClass().getSimpleName());
      assertInstanceOf(IGDIDataArray.class, peer);
    }
  }
}
