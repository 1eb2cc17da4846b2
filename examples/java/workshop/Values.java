package workshop;

import java.util.ArrayList;
import java.util.List;
import tolv22.enums.GDIDATATYPE;
import tolv22.interfaces.GDIDataBaseType;
import tolv22.interfaces.GDIDataCharArray;
import tolv22.interfaces.GDIDataChar;
import tolv22.interfaces.GDIDataDouble;
import tolv22.interfaces.GDIDataDoubleSequence;
import tolv22.interfaces.GDIDataEnum;
import tolv22.interfaces.GDIDataLong;
import tolv22.interfaces.GDIDataShort;
import tolv22.interfaces.GDIDataStructure;
import tolv22.interfaces.GDIDataTypeIterator;
import tolv22.interfaces.GDIDataUChar;
import tolv22.interfaces.GDIDataUCharArray;
import tolv22.interfaces.GDIDataULong;
import tolv22.interfaces.GDIDataUShort;

/**
 * Reading and setting the driver's records through the binding's values.
 * The records are byte-packed structures whose member order the driver
 * fixes, so members are reached by their position (1 for the first), not
 * by the names the description gives them.
 */
final class Values {
  private Values() {
  }

  /** The member at the position (1 for the first) of a structure. */
  static GDIDataBaseType member(GDIDataBaseType value, int position) {
    if (value == null || value.GDIDATAGetType() != GDIDATATYPE.gdidt_Struct) {
      throw new IllegalArgumentException("not a structure: " + describeType(value));
    }
    GDIDataBaseType member = ((GDIDataStructure) value).GDIDATAGetSubvalueByOrdValue(position);
    if (member == null) {
      throw new IllegalArgumentException("the structure has no member " + position);
    }
    return member;
  }

  /** The members of a structure in their order. */
  static List<GDIDataBaseType> members(GDIDataBaseType value) {
    List<GDIDataBaseType> members = new ArrayList<>();
    if (value != null && value.GDIDATAGetType() == GDIDATATYPE.gdidt_Struct) {
      GDIDataTypeIterator iterator = ((GDIDataStructure) value).GDIDATAGetDataTypeIterator();
      for (GDIDataBaseType member = iterator.GDICOGetFirstItem(); member != null;
           member = iterator.GDICOGetNextItem()) {
        members.add(member);
      }
    }
    return members;
  }

  /** The first value that is not a structure: a structure's first member, followed down. */
  static GDIDataBaseType first(GDIDataBaseType value) {
    while (value != null && value.GDIDATAGetType() == GDIDATATYPE.gdidt_Struct) {
      value = member(value, 1);
    }
    return value;
  }

  /** Sets a text into a character array (NUL-terminated by the binding). */
  static void setText(GDIDataBaseType value, String text) {
    if (value instanceof GDIDataCharArray) {
      ((GDIDataCharArray) value).GDIDATASetAsString(text);
    } else if (value instanceof GDIDataUCharArray) {
      ((GDIDataUCharArray) value).GDIDATASetAsString(text);
    } else {
      throw new IllegalArgumentException("not a text: " + describeType(value));
    }
  }

  /** Sets an integer into any integer value. */
  static void setInteger(GDIDataBaseType value, long number) {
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
    } else if (value instanceof GDIDataUCharArray) {
      short[] bytes = ((GDIDataUCharArray) value).GDIDATAGetCopyAsArray();
      bytes[0] = (short) number;
      ((GDIDataUCharArray) value).GDIDATASetAsArray(bytes);
    } else {
      throw new IllegalArgumentException("not an integer: " + describeType(value));
    }
  }

  /** The number of any integer value. */
  static long integer(GDIDataBaseType value) {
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
  static double real(GDIDataBaseType value) {
    if (value instanceof GDIDataDouble) {
      return ((GDIDataDouble) value).GDIDATAGetDoubleValue();
    }
    throw new IllegalArgumentException("not a 64-bit float: " + describeType(value));
  }

  /** The elements of a sequence of 64-bit floats. */
  static double[] reals(GDIDataBaseType value) {
    if (value instanceof GDIDataDoubleSequence) {
      return ((GDIDataDoubleSequence) value).GDIDATAGetCopyAsArray();
    }
    throw new IllegalArgumentException("not a sequence of 64-bit floats: " + describeType(value));
  }

  private static String describeType(GDIDataBaseType value) {
    return value == null ? "no value" : value.GDIDATAGetType().toString();
  }
}
