package gditest.jni;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;
import tolv22.errors.GDICOError;
import tolv22.errors.GDIError;
import tolv22.internals.interfaces.IGDIDataBoolean;
import tolv22.internals.interfaces.IGDIDataChar;
import tolv22.internals.interfaces.IGDIDataDouble;
import tolv22.internals.interfaces.IGDIDataFloat;
import tolv22.internals.interfaces.IGDIDataLong;
import tolv22.internals.interfaces.IGDIDataShort;
import tolv22.internals.interfaces.IGDIDataUChar;
import tolv22.internals.interfaces.IGDIDataULong;
import tolv22.internals.interfaces.IGDIDataUShort;

/** The scalar value wrappers. */
class JniScalarTest extends FakeValueTest {
  private long value(int type) {
    return value(type, 0);
  }

  private static long stored(long value) {
    return FakeCoordinator.number(value, "value", 0);
  }

  @ParameterizedTest
  @CsvSource({"70000, 4464", "65535, 65535", "-1, 65535", "0, 0"})
  void anUnsignedShortKeepsItsLow16BitsAndReadsAsAnInt(int given, int kept) {
    long address = value(4);
    IGDIDataUShort peer = new IGDIDataUShort(address);
    peer.GDIDATASetUShortValue(given);
    assertEquals(kept, stored(address));
    assertEquals(kept, peer.GDIDATAGetUShortValue());
  }

  @ParameterizedTest
  @CsvSource({"-1, 4294967295", "4294967301, 5", "0, 0"})
  void anUnsignedLongKeepsItsLow32BitsAndReadsAsALong(long given, long kept) {
    long address = value(7);
    IGDIDataULong peer = new IGDIDataULong(address);
    peer.GDIDATASetULongValue(given);
    assertEquals(kept, stored(address));
    assertEquals(kept, peer.GDIDATAGetULongValue());
  }

  @ParameterizedTest
  @CsvSource({"-1, 255", "256, 0", "200, 200"})
  void anOctetKeepsItsLow8BitsAndReadsAsAShort(short given, short kept) {
    long address = value(25);
    IGDIDataUChar peer = new IGDIDataUChar(address);
    peer.GDIDATASetUCharValue(given);
    assertEquals(kept, stored(address));
    assertEquals(kept, peer.GDIDATAGetUCharValue());
  }

  @ParameterizedTest
  @CsvSource({"233, -23, 65513", "65, 65, 65", "321, 65, 65"})
  void aCharStoresItsLowByteAndReadsSignExtended(int given, long kept, int read) {
    long address = value(1);
    IGDIDataChar peer = new IGDIDataChar(address);
    peer.GDIDATASetCharValue((char) given);
    assertEquals(kept, stored(address));
    assertEquals((char) read, peer.GDIDATAGetCharValue());
  }

  @Test
  void aBooleanStoresTheJavaByteAndAnyNonZeroByteReadsTrue() {
    long address = value(2);
    IGDIDataBoolean peer = new IGDIDataBoolean(address);
    peer.GDIDATASetBooleanValue(true);
    assertEquals(1, stored(address));
    FakeCoordinator.setNumbers(address, "value", new long[] {2});
    assertTrue(peer.GDIDATAGetBooleanValue());
    FakeCoordinator.setNumbers(address, "value", new long[] {0});
    assertFalse(peer.GDIDATAGetBooleanValue());
  }

  @Test
  void theLimitsOfAnUnsignedShortAreNotNegative() {
    long address = value(4);
    FakeCoordinator.setNumbers(address, "limits", new long[] {0, 65535, 5});
    IGDIDataUShort peer = new IGDIDataUShort(address);
    assertEquals(0, peer.GDIDATAGetMinValue());
    assertEquals(65535, peer.GDIDATAGetMaxValue());
    assertEquals(5, peer.GDIDATAGetStepValue());
  }

  @Test
  void theLimitsOfFloatingValuesAreTheirOwn() {
    long single = value(8);
    FakeCoordinator.setNumbers(single, "limits", new long[] {Double.doubleToRawLongBits(-12.5),
                                                             Double.doubleToRawLongBits(400.0),
                                                             Double.doubleToRawLongBits(0.25)});
    IGDIDataFloat peer = new IGDIDataFloat(single);
    assertEquals(-12.5f, peer.GDIDATAGetMinValue());
    assertEquals(400.0f, peer.GDIDATAGetMaxValue());
    assertEquals(0.25f, peer.GDIDATAGetStepValue());

    long wide = value(9);
    IGDIDataDouble dbl = new IGDIDataDouble(wide);
    dbl.GDIDATASetDoubleValue(1.0 / 3);
    assertEquals(1.0 / 3, dbl.GDIDATAGetDoubleValue());
  }

  @Test
  void signedValuesPassUnchanged() {
    long shortValue = value(3);
    IGDIDataShort shortPeer = new IGDIDataShort(shortValue);
    shortPeer.GDIDATASetShortValue((short) -32768);
    assertEquals(-32768, shortPeer.GDIDATAGetShortValue());
    long longValue = value(6);
    IGDIDataLong longPeer = new IGDIDataLong(longValue);
    longPeer.GDIDATASetLongValue(Integer.MIN_VALUE);
    assertEquals(Integer.MIN_VALUE, longPeer.GDIDATAGetLongValue());
  }

  @Test
  void aRefusedSetIsAGDICOErrorAndKeepsTheValue() {
    long address = value(6);
    IGDIDataLong peer = new IGDIDataLong(address);
    peer.GDIDATASetLongValue(7);
    FakeCoordinator.setResult(address, "GDIDATASetLongValue", (short) -1021);
    assertEquals(-1021, assertThrows(GDICOError.class, () -> peer.GDIDATASetLongValue(8)).getErrorCode());
    assertEquals(7, peer.GDIDATAGetLongValue());
    FakeCoordinator.throwFrom(address, "GDIDATAGetMaxValue");
    assertEquals("CPP (GDIDataLong::GDIDATAGetMaxValue) : throws an unexpected exception.",
                 assertThrows(GDIError.class, peer::GDIDATAGetMaxValue).getMessage());
  }

  static Stream<Arguments> withoutAddress() {
    return Stream.of(
        Arguments.of("GDIDataBoolean::GDIDATAGetBooleanValue", (Runnable) () -> new IGDIDataBoolean().GDIDATAGetBooleanValue()),
        Arguments.of("GDIDataBoolean::GDIDATASetBooleanValue",
                     (Runnable) () -> new IGDIDataBoolean().GDIDATASetBooleanValue(true)),
        Arguments.of("GDIDataChar::GDIDATAGetMinValue", (Runnable) () -> new IGDIDataChar().GDIDATAGetMinValue()),
        Arguments.of("GDIDataChar::GDIDATASetCharValue", (Runnable) () -> new IGDIDataChar().GDIDATASetCharValue('a')),
        Arguments.of("GDIDataUChar::GDIDATAGetUCharValue", (Runnable) () -> new IGDIDataUChar().GDIDATAGetUCharValue()),
        Arguments.of("GDIDataShort::GDIDATAGetStepValue", (Runnable) () -> new IGDIDataShort().GDIDATAGetStepValue()),
        Arguments.of("GDIDataUShort::GDIDATASetUShortValue",
                     (Runnable) () -> new IGDIDataUShort().GDIDATASetUShortValue(1)),
        Arguments.of("GDIDataLong::GDIDATAGetLongValue", (Runnable) () -> new IGDIDataLong().GDIDATAGetLongValue()),
        Arguments.of("GDIDataULong::GDIDATAGetMaxValue", (Runnable) () -> new IGDIDataULong().GDIDATAGetMaxValue()),
        Arguments.of("GDIDataFloat::GDIDATASetFloatValue", (Runnable) () -> new IGDIDataFloat().GDIDATASetFloatValue(1)),
        Arguments.of("GDIDataDouble::GDIDATAGetMinValue", (Runnable) () -> new IGDIDataDouble().GDIDATAGetMinValue()));
  }

  @ParameterizedTest
  @MethodSource("withoutAddress")
  void aWrapperWithoutAddressRaisesTheTextOfTheExport(String export, Runnable call) {
    String engine = export.substring(0, export.indexOf(':'));
    assertEquals("JNI (" + export + ") : Missing mapped native object (" + engine + ")",
                 assertThrows(GDIError.class, call::run).getMessage());
  }
}
