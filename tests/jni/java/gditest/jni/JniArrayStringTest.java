package gditest.jni;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;
import tolv22.errors.GDICOError;
import tolv22.errors.GDIError;
import tolv22.internals.interfaces.IGDIDataBaseType;
import tolv22.internals.interfaces.IGDIDataCharArray;
import tolv22.internals.interfaces.IGDIDataShortArray;
import tolv22.internals.interfaces.IGDIDataUCharArray;
import tolv22.internals.interfaces.IGDIDataUShortArray;

/**
 * Char and octet arrays as strings of modified UTF-8 bytes, short and unsigned-short arrays as
 * strings of UTF-16 units.
 */
class JniArrayStringTest extends FakeValueTest {
  /** The four classes with a string form, by their element name. */
  private interface Form {
    void set(IGDIDataBaseType peer, String value);

    String get(IGDIDataBaseType peer);
  }

  private static Form form(String kind) {
    switch (kind) {
      case "Char":
        return new Form() {
          public void set(IGDIDataBaseType peer, String value) {
            ((IGDIDataCharArray) peer).GDIDATASetAsString(value);
          }

          public String get(IGDIDataBaseType peer) {
            return ((IGDIDataCharArray) peer).GDIDATAGetCopyAsString();
          }
        };
      case "UChar":
        return new Form() {
          public void set(IGDIDataBaseType peer, String value) {
            ((IGDIDataUCharArray) peer).GDIDATASetAsString(value);
          }

          public String get(IGDIDataBaseType peer) {
            return ((IGDIDataUCharArray) peer).GDIDATAGetCopyAsString();
          }
        };
      case "Short":
        return new Form() {
          public void set(IGDIDataBaseType peer, String value) {
            ((IGDIDataShortArray) peer).GDIDATASetAsString(value);
          }

          public String get(IGDIDataBaseType peer) {
            return ((IGDIDataShortArray) peer).GDIDATAGetCopyAsString();
          }
        };
      default:
        return new Form() {
          public void set(IGDIDataBaseType peer, String value) {
            ((IGDIDataUShortArray) peer).GDIDATASetAsString(value);
          }

          public String get(IGDIDataBaseType peer) {
            return ((IGDIDataUShortArray) peer).GDIDATAGetCopyAsString();
          }
        };
    }
  }

  private static int typeOf(String kind) {
    switch (kind) {
      case "Char":
        return 1;
      case "UChar":
        return 25;
      case "Short":
        return 3;
      default:
        return 4;
    }
  }

  private static boolean isUnitForm(String kind) {
    return kind.endsWith("Short");
  }

  private long array(String kind, long maximum) {
    long address = value(20, typeOf(kind));
    FakeCoordinator.setNumbers(address, "GDIDATAGetMaxElementNumber", new long[] {maximum});
    return address;
  }

  private static IGDIDataBaseType peer(long address) {
    return (IGDIDataBaseType) JniTestBed.unionObjectOf(address);
  }

  private static byte[] units(String text, int count) {
    ByteBuffer buffer = ByteBuffer.allocate(count * 2).order(ByteOrder.LITTLE_ENDIAN);
    for (char unit : text.toCharArray()) {
      buffer.putChar(unit);
    }
    return buffer.array();
  }

  private static byte[] bytes(String text, int count) {
    byte[] bytes = new byte[count];
    byte[] given = text.getBytes(StandardCharsets.ISO_8859_1);
    System.arraycopy(given, 0, bytes, 0, given.length);
    return bytes;
  }

  @Test
  void aByteStringEndsAtTheFirstZeroOrAfterTheLastElement() {
    long address = array("Char", 8);
    IGDIDataCharArray peer = (IGDIDataCharArray) peer(address);
    FakeCoordinator.setData(address, bytes("abc", 8));
    assertEquals("abc", peer.GDIDATAGetCopyAsString());
    FakeCoordinator.setData(address, bytes("abcdefgh", 8));
    assertEquals("abcdefgh", peer.GDIDATAGetCopyAsString());
  }

  @Test
  void aUnitStringHasOneCharacterPerElementZerosIncluded() {
    long address = array("Short", 5);
    FakeCoordinator.setData(address, units("ab", 5));
    assertEquals("ab\0\0\0", ((IGDIDataShortArray) peer(address)).GDIDATAGetCopyAsString());
  }

  @ParameterizedTest
  @ValueSource(strings = {"Char", "UChar", "Short", "UShort"})
  void aStringReplacesTheWholeArrayAndReadsBack(String kind) {
    long address = array(kind, 5);
    IGDIDataBaseType peer = peer(address);
    Form form = form(kind);
    boolean unitForm = isUnitForm(kind);

    FakeCoordinator.setData(address, unitForm ? units("zzzzz", 5) : bytes("zzzzz", 5));
    form.set(peer, "abc");
    assertArrayEquals(unitForm ? units("abc", 5) : bytes("abc", 5), FakeCoordinator.data(address));
    assertEquals(unitForm ? "abc\0\0" : "abc", form.get(peer));

    form.set(peer, "abcde");
    assertEquals("abcde", form.get(peer), "exactly the maximum, no zero after it");

    for (String cleared : new String[] {"", null}) {
      FakeCoordinator.setData(address, unitForm ? units("zzzzz", 5) : bytes("zzzzz", 5));
      form.set(peer, cleared);
      assertArrayEquals(new byte[unitForm ? 10 : 5], FakeCoordinator.data(address));
      assertEquals(unitForm ? "\0\0\0\0\0" : "", form.get(peer));
    }
  }

  @ParameterizedTest
  @ValueSource(strings = {"Char", "UChar", "Short", "UShort"})
  void theLengthIsCountedInBytesOfModifiedUtf8OrInUnits(String kind) {
    boolean unitForm = isUnitForm(kind);
    long address = array(kind, 5);
    IGDIDataBaseType peer = peer(address);
    Form form = form(kind);
    FakeCoordinator.setData(address, unitForm ? units("zzzzz", 5) : bytes("zzzzz", 5));
    String accented = "h\u00e9llo";  // 5 characters, 6 bytes
    if (unitForm) {
      form.set(peer, accented);
      assertEquals(accented, form.get(peer));
    } else {
      assertEquals(-2004, assertThrows(GDICOError.class, () -> form.set(peer, accented)).getErrorCode());
      assertArrayEquals(bytes("zzzzz", 5), FakeCoordinator.data(address), "left as it was");
    }

    // Outside the basic plane: a surrogate pair, 2 units and 6 bytes.
    String face = "\ud83d\ude00";
    long narrow = array(kind, unitForm ? 1 : 5);
    assertEquals(-2004, assertThrows(GDICOError.class, () -> form.set(peer(narrow), face)).getErrorCode());
    long wide = array(kind, unitForm ? 2 : 6);
    form.set(peer(wide), face);
    assertEquals(face, form.get(peer(wide)));
    if (!unitForm) {
      assertArrayEquals(new byte[] {(byte) 0xED, (byte) 0xA0, (byte) 0xBD, (byte) 0xED, (byte) 0xB8, (byte) 0x80},
                        FakeCoordinator.data(wide));
    }
  }

  @Test
  void bytesFrom0x80UpWrittenAsAnArrayReadBackAsAValidString() {
    char[] high = new char[128];
    short[] octets = new short[128];
    StringBuilder latin1 = new StringBuilder();
    for (int i = 0; i < 128; ++i) {
      high[i] = (char) (0x80 + i);
      octets[i] = (short) (0x80 + i);
      latin1.append((char) (0x80 + i));
    }
    long chars = array("Char", 128);
    IGDIDataCharArray charPeer = (IGDIDataCharArray) peer(chars);
    charPeer.GDIDATASetAsArray(high);
    assertEquals(latin1.toString(), charPeer.GDIDATAGetCopyAsString());

    long bytes = array("UChar", 130);
    IGDIDataUCharArray octetPeer = (IGDIDataUCharArray) peer(bytes);
    octetPeer.GDIDATASetAsArray(octets);
    assertEquals(latin1.toString(), octetPeer.GDIDATAGetCopyAsString());
    // "°C" as a driver's Latin-1 text.
    octetPeer.GDIDATASetAsArray(new short[] {0xB0, 'C'});
    assertEquals("\u00b0C", octetPeer.GDIDATAGetCopyAsString());
  }

  @ParameterizedTest
  @ValueSource(strings = {"Short", "UShort"})
  void theEarlierStringEntryPointDoesWhatItsNamesakeDoes(String kind) {
    String export = "Java_tolv22_internals_interfaces_IGDIData" + kind + "Array_GDIDATASetAsString_bak";
    long address = array(kind, 4);
    IGDIDataBaseType peer = peer(address);
    assertTrue(JniTestBed.callExport(export, peer, "h\u00e9"));
    assertArrayEquals(units("h\u00e9", 4), FakeCoordinator.data(address));
    assertTrue(JniTestBed.callExport(export, peer, null));
    assertArrayEquals(new byte[8], FakeCoordinator.data(address));
    GDICOError tooLong = assertThrows(GDICOError.class, () -> JniTestBed.callExport(export, peer, "abcde"));
    assertEquals(-2004, tooLong.getErrorCode());
    assertEquals("JNI (GDIData" + kind + "Array::GDIDATASetAsString) : Missing mapped native object (GDIDataArray)",
                 assertThrows(GDIError.class,
                              () -> JniTestBed.callExport(export, JniTestBed.allocate(peer.getClass()), "a"))
                     .getMessage());
  }

  @ParameterizedTest
  @ValueSource(strings = {"Char", "UChar", "Short", "UShort"})
  void failuresNameTheClassAndTheCall(String kind) {
    long address = array(kind, 3);
    IGDIDataBaseType peer = peer(address);
    Form form = form(kind);
    IGDIDataBaseType orphan = (IGDIDataBaseType) JniTestBed.allocate(peer.getClass());
    String prefix = "JNI (GDIData" + kind + "Array::";
    assertEquals(prefix + "GDIDATAGetCopyAsString) : Missing mapped native object (GDIDataArray)",
                 assertThrows(GDIError.class, () -> form.get(orphan)).getMessage());
    assertEquals(prefix + "GDIDATASetAsString) : Missing mapped native object (GDIDataArray)",
                 assertThrows(GDIError.class, () -> form.set(orphan, "a")).getMessage());

    FakeCoordinator.setResult(address, "GDIDATAGetValue", (short) -1021);
    assertEquals(-1021, assertThrows(GDICOError.class, () -> form.get(peer)).getErrorCode());
    FakeCoordinator.setResult(address, "GDIDATASetValue", (short) -1021);
    assertEquals(-1021, assertThrows(GDICOError.class, () -> form.set(peer, "a")).getErrorCode());
    FakeCoordinator.throwFrom(address, "GDIDATAGetValue");
    assertEquals("CPP (GDIDataArray::GDIDATAGetValue) : throws an unexpected exception.",
                 assertThrows(GDIError.class, () -> form.get(peer)).getMessage());
    FakeCoordinator.throwFrom(address, "GDIDATASetValue");
    assertEquals("CPP (GDIDataArray::GDIDATASetValue) : throws an unexpected exception.",
                 assertThrows(GDIError.class, () -> form.set(peer, "a")).getMessage());
  }
}
