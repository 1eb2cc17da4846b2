package gditest.jni;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.Arrays;
import java.util.List;
import tolv22.internals.interfaces.IGDIDataBaseType;
import tolv22.internals.interfaces.IGDIDataBooleanArray;
import tolv22.internals.interfaces.IGDIDataBooleanSequence;
import tolv22.internals.interfaces.IGDIDataCharArray;
import tolv22.internals.interfaces.IGDIDataCharSequence;
import tolv22.internals.interfaces.IGDIDataDoubleArray;
import tolv22.internals.interfaces.IGDIDataDoubleSequence;
import tolv22.internals.interfaces.IGDIDataFloatArray;
import tolv22.internals.interfaces.IGDIDataFloatSequence;
import tolv22.internals.interfaces.IGDIDataLongArray;
import tolv22.internals.interfaces.IGDIDataLongSequence;
import tolv22.internals.interfaces.IGDIDataShortArray;
import tolv22.internals.interfaces.IGDIDataShortSequence;
import tolv22.internals.interfaces.IGDIDataUCharArray;
import tolv22.internals.interfaces.IGDIDataUCharSequence;
import tolv22.internals.interfaces.IGDIDataULongArray;
import tolv22.internals.interfaces.IGDIDataULongSequence;
import tolv22.internals.interfaces.IGDIDataUShortArray;
import tolv22.internals.interfaces.IGDIDataUShortSequence;

/**
 * The nine simple element types of array and sequence values: their type code, engine width and
 * the whole-value calls of their typed wrappers, so that one test runs over all of them. Java
 * arrays pass as Object; engine elements as longs (floating ones as their bits).
 */
enum ElementKind {
  BOOLEAN("Boolean", 2, 1),
  CHAR("Char", 1, 1),
  UCHAR("UChar", 25, 1),
  SHORT("Short", 3, 2),
  USHORT("UShort", 4, 2),
  LONG("Long", 6, 4),
  ULONG("ULong", 7, 4),
  FLOAT("Float", 8, 4),
  DOUBLE("Double", 9, 8);

  final String name;
  final int type;
  final int width;

  ElementKind(String name, int type, int width) {
    this.name = name;
    this.type = type;
    this.width = width;
  }

  static List<ElementKind> all() {
    return Arrays.asList(values());
  }

  /** The name of the earlier set export of the array class, null for the char array, which has none. */
  String arrayBakExport() {
    String prefix = "Java_tolv22_internals_interfaces_IGDIData" + name + "Array_GDIDATASetAsArray";
    switch (this) {
      case CHAR:
        return null;
      case LONG:
        return prefix + "_";
      default:
        return prefix + "_bak";
    }
  }

  /** A Java array of this kind holding the numbers (narrowed as a Java cast does). */
  Object javaArray(long... numbers) {
    int n = numbers.length;
    switch (this) {
      case BOOLEAN: {
        boolean[] a = new boolean[n];
        for (int i = 0; i < n; ++i) a[i] = numbers[i] != 0;
        return a;
      }
      case CHAR: {
        char[] a = new char[n];
        for (int i = 0; i < n; ++i) a[i] = (char) numbers[i];
        return a;
      }
      case UCHAR:
      case SHORT: {
        short[] a = new short[n];
        for (int i = 0; i < n; ++i) a[i] = (short) numbers[i];
        return a;
      }
      case USHORT: {
        int[] a = new int[n];
        for (int i = 0; i < n; ++i) a[i] = (int) numbers[i];
        return a;
      }
      case LONG:
      case ULONG:
        return numbers.clone();
      case FLOAT: {
        float[] a = new float[n];
        for (int i = 0; i < n; ++i) a[i] = (float) numbers[i];
        return a;
      }
      default: {
        double[] a = new double[n];
        for (int i = 0; i < n; ++i) a[i] = (double) numbers[i];
        return a;
      }
    }
  }

  /** Engine bytes (little-endian) of elements given as numbers; floating ones as their values. */
  byte[] engineBytes(long... numbers) {
    ByteBuffer buffer = ByteBuffer.allocate(numbers.length * width).order(ByteOrder.LITTLE_ENDIAN);
    for (long number : numbers) {
      switch (this) {
        case FLOAT:
          buffer.putFloat((float) number);
          break;
        case DOUBLE:
          buffer.putDouble((double) number);
          break;
        default:
          switch (width) {
            case 1:
              buffer.put((byte) number);
              break;
            case 2:
              buffer.putShort((short) number);
              break;
            default:
              buffer.putInt((int) number);
              break;
          }
      }
    }
    return buffer.array();
  }

  void setArray(IGDIDataBaseType peer, Object values) {
    switch (this) {
      case BOOLEAN:
        ((IGDIDataBooleanArray) peer).GDIDATASetAsArray((boolean[]) values);
        break;
      case CHAR:
        ((IGDIDataCharArray) peer).GDIDATASetAsArray((char[]) values);
        break;
      case UCHAR:
        ((IGDIDataUCharArray) peer).GDIDATASetAsArray((short[]) values);
        break;
      case SHORT:
        ((IGDIDataShortArray) peer).GDIDATASetAsArray((short[]) values);
        break;
      case USHORT:
        ((IGDIDataUShortArray) peer).GDIDATASetAsArray((int[]) values);
        break;
      case LONG:
        ((IGDIDataLongArray) peer).GDIDATASetAsArray((long[]) values);
        break;
      case ULONG:
        ((IGDIDataULongArray) peer).GDIDATASetAsArray((long[]) values);
        break;
      case FLOAT:
        ((IGDIDataFloatArray) peer).GDIDATASetAsArray((float[]) values);
        break;
      default:
        ((IGDIDataDoubleArray) peer).GDIDATASetAsArray((double[]) values);
        break;
    }
  }

  Object getArray(IGDIDataBaseType peer) {
    switch (this) {
      case BOOLEAN:
        return ((IGDIDataBooleanArray) peer).GDIDATAGetCopyAsArray();
      case CHAR:
        return ((IGDIDataCharArray) peer).GDIDATAGetCopyAsArray();
      case UCHAR:
        return ((IGDIDataUCharArray) peer).GDIDATAGetCopyAsArray();
      case SHORT:
        return ((IGDIDataShortArray) peer).GDIDATAGetCopyAsArray();
      case USHORT:
        return ((IGDIDataUShortArray) peer).GDIDATAGetCopyAsArray();
      case LONG:
        return ((IGDIDataLongArray) peer).GDIDATAGetCopyAsArray();
      case ULONG:
        return ((IGDIDataULongArray) peer).GDIDATAGetCopyAsArray();
      case FLOAT:
        return ((IGDIDataFloatArray) peer).GDIDATAGetCopyAsArray();
      default:
        return ((IGDIDataDoubleArray) peer).GDIDATAGetCopyAsArray();
    }
  }

  void setSequence(IGDIDataBaseType peer, Object values) {
    switch (this) {
      case BOOLEAN:
        ((IGDIDataBooleanSequence) peer).GDIDATASetAsArray((boolean[]) values);
        break;
      case CHAR:
        ((IGDIDataCharSequence) peer).GDIDATASetAsArray((char[]) values);
        break;
      case UCHAR:
        ((IGDIDataUCharSequence) peer).GDIDATASetAsArray((short[]) values);
        break;
      case SHORT:
        ((IGDIDataShortSequence) peer).GDIDATASetAsArray((short[]) values);
        break;
      case USHORT:
        ((IGDIDataUShortSequence) peer).GDIDATASetAsArray((int[]) values);
        break;
      case LONG:
        ((IGDIDataLongSequence) peer).GDIDATASetAsArray((long[]) values);
        break;
      case ULONG:
        ((IGDIDataULongSequence) peer).GDIDATASetAsArray((long[]) values);
        break;
      case FLOAT:
        ((IGDIDataFloatSequence) peer).GDIDATASetAsArray((float[]) values);
        break;
      default:
        ((IGDIDataDoubleSequence) peer).GDIDATASetAsArray((double[]) values);
        break;
    }
  }

  Object getSequence(IGDIDataBaseType peer) {
    switch (this) {
      case BOOLEAN:
        return ((IGDIDataBooleanSequence) peer).GDIDATAGetCopyAsArray();
      case CHAR:
        return ((IGDIDataCharSequence) peer).GDIDATAGetCopyAsArray();
      case UCHAR:
        return ((IGDIDataUCharSequence) peer).GDIDATAGetCopyAsArray();
      case SHORT:
        return ((IGDIDataShortSequence) peer).GDIDATAGetCopyAsArray();
      case USHORT:
        return ((IGDIDataUShortSequence) peer).GDIDATAGetCopyAsArray();
      case LONG:
        return ((IGDIDataLongSequence) peer).GDIDATAGetCopyAsArray();
      case ULONG:
        return ((IGDIDataULongSequence) peer).GDIDATAGetCopyAsArray();
      case FLOAT:
        return ((IGDIDataFloatSequence) peer).GDIDATAGetCopyAsArray();
      default:
        return ((IGDIDataDoubleSequence) peer).GDIDATAGetCopyAsArray();
    }
  }

  @Override
  public String toString() {
    return name;
  }
}
