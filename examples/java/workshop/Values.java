package workshop;

import tolv22.interfaces.GDIDataBaseType;
import tolv22.interfaces.GDIDataBoolean;
import tolv22.interfaces.GDIDataCharArray;
import tolv22.interfaces.GDIDataChar;
import tolv22.interfaces.GDIDataDouble;
import tolv22.interfaces.GDIDataDoubleSequence;
import tolv22.interfaces.GDIDataEnum;
import tolv22.interfaces.GDIDataLong;
import tolv22.interfaces.GDIDataShort;
import tolv22.interfaces.GDIDataSequence;
import tolv22.interfaces.GDIDataStructure;
import tolv22.interfaces.GDIDataTypeIterator;
import tolv22.interfaces.GDIDataUChar;
import tolv22.interfaces.GDIDataUCharArray;
import tolv22.interfaces.GDIDataULong;
import tolv22.interfaces.GDIDataUShort;
import tolv22.interfaces.GDIDataUnion;

/**
 * Reading and setting the driver's records through the binding's values,
 * by the member names of the xm description.
 */
public final class Values {
  private Values() {
  }

  /** The member of a structure or a union by its name. */
  public static GDIDataBaseType member(GDIDataBaseType value, String name) {
    GDIDataBaseType member = null;
    if (value instanceof GDIDataStructure) {
      member = ((GDIDataStructure) value).GDIDATAGetSubvalueByName(name);
    } else if (value instanceof GDIDataUnion) {
      member = ((GDIDataUnion) value).GDIDATAGetSubvalueByName(name);
    } else {
      throw new IllegalArgumentException("not a record: " + describeType(value));
    }
    if (member == null) {
      throw new IllegalArgumentException("the record has no member " + name);
    }
    return member;
  }

  /** Whether a structure has a member of the name. */
  public static boolean has(GDIDataBaseType value, String name) {
    if (!(value instanceof GDIDataStructure)) {
      return false;
    }
    GDIDataTypeIterator members = ((GDIDataStructure) value).GDIDATAGetDataTypeIterator();
    for (GDIDataBaseType member = members.GDICOGetFirstItem(); member != null; member = members.GDICOGetNextItem()) {
      if (name.equals(member.GDICOGetIdentifier())) {
        return true;
      }
    }
    return false;
  }

  /** The value that selects a union's member. */
  public static GDIDataBaseType selector(GDIDataBaseType value) {
    if (!(value instanceof GDIDataUnion)) {
      throw new IllegalArgumentException("not a union: " + describeType(value));
    }
    return ((GDIDataUnion) value).GDIDATAGetSwitchType();
  }

  /** The first value that is not a structure: a structure's first member, followed down. */
  public static GDIDataBaseType first(GDIDataBaseType value) {
    while (value instanceof GDIDataStructure) {
      GDIDataTypeIterator members = ((GDIDataStructure) value).GDIDATAGetDataTypeIterator();
      value = members.GDICOGetFirstItem();
    }
    return value;
  }

  /** The element of a sequence at the index (0 for the first). */
  public static GDIDataBaseType element(GDIDataBaseType value, int index) {
    if (!(value instanceof GDIDataSequence)) {
      throw new IllegalArgumentException("not a sequence: " + describeType(value));
    }
    return ((GDIDataSequence) value).GDIDATAGetSubTypeByIndex(index);
  }

  /** Sets the element count of a sequence. */
  public static void resize(GDIDataBaseType value, int count) {
    if (!(value instanceof GDIDataSequence)) {
      throw new IllegalArgumentException("not a sequence: " + describeType(value));
    }
    ((GDIDataSequence) value).GDIDATASetCurrentSize(count);
  }

  /** Sets a text into a character array (NUL-terminated by the binding). */
  public static void setText(GDIDataBaseType value, String text) {
    if (value instanceof GDIDataCharArray) {
      ((GDIDataCharArray) value).GDIDATASetAsString(text);
    } else if (value instanceof GDIDataUCharArray) {
      ((GDIDataUCharArray) value).GDIDATASetAsString(text);
    } else {
      throw new IllegalArgumentException("not a text: " + describeType(value));
    }
  }

  /** Sets a number into a 64-bit float. */
  public static void setReal(GDIDataBaseType value, double number) {
    if (!(value instanceof GDIDataDouble)) {
      throw new IllegalArgumentException("not a 64-bit float: " + describeType(value));
    }
    ((GDIDataDouble) value).GDIDATASetDoubleValue(number);
  }

  /** Sets an integer into any integer value. */
  public static void setInteger(GDIDataBaseType value, long number) {
    if (value instanceof GDIDataEnum || value instanceof GDIDataShort) {
      ((GDIDataShort) value).GDIDATASetShortValue((short) number);
    } else if (value instanceof GDIDataUShort) {
      ((GDIDataUShort) value).GDIDATASetUShortValue((int) number);
    } else if (value instanceof GDIDataLong) {
      ((GDIDataLong) value).GDIDATASetLongValue((int) number);
    } else if (value instanceof GDIDataULong) {
      ((GDIDataULong) value).GDIDATASetULongValue(number);
    } else if (value instanceof GDIDataUChar) {
      ((GDIDataUChar) value).GDIDATASetUCharValue((short) number);
    } else if (value instanceof GDIDataChar) {
      ((GDIDataChar) value).GDIDATASetCharValue((char) number);
    } else if (value instanceof GDIDataBoolean) {
      ((GDIDataBoolean) value).GDIDATASetBooleanValue(number != 0);
    } else if (value instanceof GDIDataUCharArray) {
      short[] bytes = ((GDIDataUCharArray) value).GDIDATAGetCopyAsArray();
      bytes[0] = (short) number;
      ((GDIDataUCharArray) value).GDIDATASetAsArray(bytes);
    } else {
      throw new IllegalArgumentException("not an integer: " + describeType(value));
    }
  }

  /** The number of any integer value. */
  public static long integer(GDIDataBaseType value) {
    if (value instanceof GDIDataEnum || value instanceof GDIDataShort) {
      return ((GDIDataShort) value).GDIDATAGetShortValue();
    } else if (value instanceof GDIDataUShort) {
      return ((GDIDataUShort) value).GDIDATAGetUShortValue();
    } else if (value instanceof GDIDataLong) {
      return ((GDIDataLong) value).GDIDATAGetLongValue();
    } else if (value instanceof GDIDataULong) {
      return ((GDIDataULong) value).GDIDATAGetULongValue();
    } else if (value instanceof GDIDataUChar) {
      return ((GDIDataUChar) value).GDIDATAGetUCharValue();
    }
    throw new IllegalArgumentException("not an integer: " + describeType(value));
  }

  /** The number of a 64-bit float. */
  public static double real(GDIDataBaseType value) {
    if (value instanceof GDIDataDouble) {
      return ((GDIDataDouble) value).GDIDATAGetDoubleValue();
    }
    throw new IllegalArgumentException("not a 64-bit float: " + describeType(value));
  }

  /** The elements of a sequence of 64-bit floats. */
  public static double[] reals(GDIDataBaseType value) {
    if (value instanceof GDIDataDoubleSequence) {
      return ((GDIDataDoubleSequence) value).GDIDATAGetCopyAsArray();
    }
    throw new IllegalArgumentException("not a sequence of 64-bit floats: " + describeType(value));
  }

  private static String describeType(GDIDataBaseType value) {
    return value == null ? "no value" : value.GDIDATAGetType().toString();
  }
}
