package gditest.real;

import static org.junit.jupiter.api.Assertions.assertAll;
import static org.junit.jupiter.api.Assertions.assertTrue;

import gditest.real.ValueDriver.Family;
import gditest.real.ValueDriver.Way;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Objects;
import java.util.stream.IntStream;
import java.util.stream.Stream;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import tolv22.interfaces.GDIDataBaseType;
import tolv22.interfaces.GDIDataBoolean;
import tolv22.interfaces.GDIDataBooleanArray;
import tolv22.interfaces.GDIDataBooleanSequence;
import tolv22.interfaces.GDIDataChar;
import tolv22.interfaces.GDIDataCharArray;
import tolv22.interfaces.GDIDataCharSequence;
import tolv22.interfaces.GDIDataDevFuncReference;
import tolv22.interfaces.GDIDataDouble;
import tolv22.interfaces.GDIDataDoubleArray;
import tolv22.interfaces.GDIDataDoubleSequence;
import tolv22.interfaces.GDIDataEnum;
import tolv22.interfaces.GDIDataFloat;
import tolv22.interfaces.GDIDataFloatArray;
import tolv22.interfaces.GDIDataFloatSequence;
import tolv22.interfaces.GDIDataLong;
import tolv22.interfaces.GDIDataLongArray;
import tolv22.interfaces.GDIDataLongSequence;
import tolv22.interfaces.GDIDataSequence;
import tolv22.interfaces.GDIDataShort;
import tolv22.interfaces.GDIDataShortArray;
import tolv22.interfaces.GDIDataShortSequence;
import tolv22.interfaces.GDIDataUChar;
import tolv22.interfaces.GDIDataUCharArray;
import tolv22.interfaces.GDIDataUCharSequence;
import tolv22.interfaces.GDIDataULong;
import tolv22.interfaces.GDIDataULongArray;
import tolv22.interfaces.GDIDataULongSequence;
import tolv22.interfaces.GDIDataUShort;
import tolv22.interfaces.GDIDataUShortArray;
import tolv22.interfaces.GDIDataUShortSequence;
import tolv22.interfaces.GDIDataUnion;
import tolv22.interfaces.GDIDeviceFunction;

/**
 * Every value family of the binding on the real coordinator: each member
 * is set from Java on the input, goes to the test driver (an attribute
 * written and read back, or the operation "echo") and is read from the
 * output, which the application had set to another value before. Each
 * round is one trip; a family has a round per form of its values (string
 * and array forms, empty and long sequences, each branch of the union).
 */
class ValueTravelTest extends WithValueDriver {
  Stream<Arguments> rounds() {
    List<Arguments> rounds = new ArrayList<>();
    for (Way way : Way.values()) {
      for (Family family : Family.values()) {
        List<List<ValueCase>> cases = cases(family);
        for (int round = 0; round < cases.size(); ++round) {
          rounds.add(Arguments.of(way, family, round, cases.get(round)));
        }
      }
    }
    return rounds.stream();
  }

  @ParameterizedTest(name = "{0} {1} round {2}")
  @MethodSource("rounds")
  void eachValueReachesTheDriverAndComesBack(Way way, Family family, int round, List<ValueCase> cases) {
    GDIDataBaseType input = m_Driver.input(way, family);
    GDIDataBaseType output = m_Driver.output(way, family);
    for (ValueCase c : cases) {
      c.set(input, c.written);
      c.set(output, c.other);
    }
    m_Driver.travel(way, family);
    assertAll(cases.stream().map(c -> () -> {
      Object read = c.get(output);
      assertTrue(Objects.deepEquals(new Object[] {c.read}, new Object[] {read}),
          c + ": read " + ValueCase.text(read) + ", expected " + ValueCase.text(c.read));
    }));
  }

  private List<List<ValueCase>> cases(Family family) {
    switch (family) {
      case SCALARS:
        return List.of(scalars());
      case ARRAYS:
        return List.of(arrayStrings(), arrays());
      case SEQUENCES:
        return List.of(sequenceStrings(), sequences());
      default:
        return List.of(composite(1, 2.5, m_Driver.values), composite(0, -42, null), composite(7, 'q', m_Driver.values));
    }
  }

  // Each scalar at a value that shows sign and width: a char byte from 0x80
  // up reads as U+FF80 and above, the unsigned types keep only their low
  // bits and read back zero-extended.
  private static List<ValueCase> scalars() {
    return List.of(
        new ValueCase("c", GDIDataChar::GDIDATASetCharValue, '\u00e9', 'x', GDIDataChar::GDIDATAGetCharValue, '\uffe9'),
        new ValueCase("b", GDIDataBoolean::GDIDATASetBooleanValue, true, false,
            GDIDataBoolean::GDIDATAGetBooleanValue, true),
        new ValueCase("s", GDIDataShort::GDIDATASetShortValue, (short) -12345, (short) 1,
            GDIDataShort::GDIDATAGetShortValue, (short) -12345),
        new ValueCase("us", GDIDataUShort::GDIDATASetUShortValue, 0x1FFFF, 1, GDIDataUShort::GDIDATAGetUShortValue,
            65535),
        new ValueCase("l", GDIDataLong::GDIDATASetLongValue, Integer.MIN_VALUE + 1, 0,
            GDIDataLong::GDIDATAGetLongValue, Integer.MIN_VALUE + 1),
        new ValueCase("ul", GDIDataULong::GDIDATASetULongValue, -2L, 1L, GDIDataULong::GDIDATAGetULongValue,
            4294967294L),
        new ValueCase("f", GDIDataFloat::GDIDATASetFloatValue, -1.25f, 0f, GDIDataFloat::GDIDATAGetFloatValue,
            -1.25f),
        new ValueCase("d", GDIDataDouble::GDIDATASetDoubleValue, -6.02e23, 0.0, GDIDataDouble::GDIDATAGetDoubleValue,
            -6.02e23),
        new ValueCase("o", GDIDataUChar::GDIDATASetUCharValue, (short) -2, (short) 1,
            GDIDataUChar::GDIDATAGetUCharValue, (short) 254));
  }

  // The four arrays with string forms, as strings: the byte forms as
  // modified UTF-8 up to the first zero byte, the UTF-16 forms as all
  // their units.
  private static List<ValueCase> arrayStrings() {
    return List.of(
        new ValueCase("acText", GDIDataCharArray::GDIDATASetAsString, "H\u00e9!", "12345678",
            GDIDataCharArray::GDIDATAGetCopyAsString, "H\u00e9!"),
        new ValueCase("aoBytes", GDIDataUCharArray::GDIDATASetAsString, "Ok\u00ff", "xyz",
            GDIDataUCharArray::GDIDATAGetCopyAsString, "Ok\u00ff"),
        new ValueCase("asUnits", GDIDataShortArray::GDIDATASetAsString, "\u0141\u20ac", "12345",
            GDIDataShortArray::GDIDATAGetCopyAsString, "\u0141\u20ac\u0000\u0000\u0000"),
        new ValueCase("ausUnits", GDIDataUShortArray::GDIDATASetAsString, "a\u0000b", "zzzzz",
            GDIDataUShortArray::GDIDATAGetCopyAsString, "a\u0000b\u0000\u0000"));
  }

  // Every array as a Java array: elements past the Java array read 0.
  private static List<ValueCase> arrays() {
    return List.of(
        new ValueCase("acText", GDIDataCharArray::GDIDATASetAsArray, new char[] {'\u00e4', 'A'}, new char[] {'x'},
            GDIDataCharArray::GDIDATAGetCopyAsArray, new char[] {'\uffe4', 'A', 0, 0, 0, 0, 0, 0}),
        new ValueCase("aoBytes", GDIDataUCharArray::GDIDATASetAsArray, new short[] {-1, 0x80, 300, 5},
            new short[] {9}, GDIDataUCharArray::GDIDATAGetCopyAsArray, new short[] {255, 128, 44, 5, 0, 0, 0, 0}),
        new ValueCase("asUnits", GDIDataShortArray::GDIDATASetAsArray,
            new short[] {-1, Short.MAX_VALUE, Short.MIN_VALUE}, new short[] {9},
            GDIDataShortArray::GDIDATAGetCopyAsArray, new short[] {-1, Short.MAX_VALUE, Short.MIN_VALUE, 0, 0}),
        new ValueCase("ausUnits", GDIDataUShortArray::GDIDATASetAsArray, new int[] {0x1FFFF, 70000, 1},
            new int[] {9}, GDIDataUShortArray::GDIDATAGetCopyAsArray, new int[] {65535, 4464, 1, 0, 0}),
        new ValueCase("ab", GDIDataBooleanArray::GDIDATASetAsArray, new boolean[] {true, false, true},
            new boolean[] {false, true, false}, GDIDataBooleanArray::GDIDATAGetCopyAsArray,
            new boolean[] {true, false, true}),
        new ValueCase("al", GDIDataLongArray::GDIDATASetAsArray, new long[] {4294967301L, -1, Integer.MIN_VALUE},
            new long[] {9}, GDIDataLongArray::GDIDATAGetCopyAsArray, new long[] {5, -1, Integer.MIN_VALUE}),
        new ValueCase("aul", GDIDataULongArray::GDIDATASetAsArray, new long[] {-1, 4294967295L, 7},
            new long[] {9}, GDIDataULongArray::GDIDATAGetCopyAsArray, new long[] {4294967295L, 4294967295L, 7}),
        new ValueCase("af", GDIDataFloatArray::GDIDATASetAsArray, new float[] {1.5f, -0f, Float.MAX_VALUE},
            new float[] {9}, GDIDataFloatArray::GDIDATAGetCopyAsArray, new float[] {1.5f, -0f, Float.MAX_VALUE}),
        new ValueCase("ad", GDIDataDoubleArray::GDIDATASetAsArray, new double[] {Math.PI, -1e-300, Double.NaN},
            new double[] {9}, GDIDataDoubleArray::GDIDATAGetCopyAsArray, new double[] {Math.PI, -1e-300, Double.NaN}));
  }

  // The sequences with string forms as strings (the byte forms hold a
  // terminating zero, which counts), the others as arrays, each read with
  // its current size.
  private static List<ValueCase> sequenceStrings() {
    return List.of(
        new ValueCase("sqcText", GDIDataCharSequence::GDIDATASetAsString, "abc", "x",
            (GDIDataCharSequence v) -> sized(v, v.GDIDATAGetCopyAsString()), sized(4, "abc")),
        new ValueCase("sqoBytes", GDIDataUCharSequence::GDIDATASetAsString, "\u00c4", "x",
            (GDIDataUCharSequence v) -> sized(v, v.GDIDATAGetCopyAsString()), sized(3, "\u00c4")),
        new ValueCase("sqsUnits", GDIDataShortSequence::GDIDATASetAsString, "ab\u20ac", "x",
            (GDIDataShortSequence v) -> sized(v, v.GDIDATAGetCopyAsString()), sized(3, "ab\u20ac")),
        new ValueCase("squsUnits", GDIDataUShortSequence::GDIDATASetAsString, "x\u0000y", "z",
            (GDIDataUShortSequence v) -> sized(v, v.GDIDATAGetCopyAsString()), sized(3, "x\u0000y")),
        new ValueCase("sqb", GDIDataBooleanSequence::GDIDATASetAsArray, new boolean[] {true, false}, new boolean[0],
            (GDIDataBooleanSequence v) -> sized(v, v.GDIDATAGetCopyAsArray()), sized(2, new boolean[] {true, false})),
        new ValueCase("sql", GDIDataLongSequence::GDIDATASetAsArray, new long[] {1, -1, 4294967301L}, new long[0],
            (GDIDataLongSequence v) -> sized(v, v.GDIDATAGetCopyAsArray()), sized(3, new long[] {1, -1, 5})),
        new ValueCase("squl", GDIDataULongSequence::GDIDATASetAsArray, new long[] {1, -1, 4294967301L}, new long[0],
            (GDIDataULongSequence v) -> sized(v, v.GDIDATAGetCopyAsArray()), sized(3, new long[] {1, 4294967295L, 5})),
        new ValueCase("sqf", GDIDataFloatSequence::GDIDATASetAsArray, new float[] {0.5f}, new float[0],
            (GDIDataFloatSequence v) -> sized(v, v.GDIDATAGetCopyAsArray()), sized(1, new float[] {0.5f})),
        new ValueCase("sqd", GDIDataDoubleSequence::GDIDATASetAsArray, new double[] {1, 2, 3}, new double[0],
            (GDIDataDoubleSequence v) -> sized(v, v.GDIDATAGetCopyAsArray()), sized(3, new double[] {1, 2, 3})));
  }

  // Array forms of the string sequences, empty sequences (an empty Java
  // array, not null, comes back) and sequences longer than any buffer the
  // coordinator had for them.
  private static List<ValueCase> sequences() {
    long[] many = IntStream.range(0, 1000).mapToLong(i -> -3L * i).toArray();
    float[] floats = new float[100];
    Arrays.fill(floats, -0.25f);
    return List.of(
        new ValueCase("sqcText", GDIDataCharSequence::GDIDATASetAsArray, new char[] {'\u00e4', 'b'}, new char[0],
            (GDIDataCharSequence v) -> sized(v, v.GDIDATAGetCopyAsArray()), sized(2, new char[] {'\uffe4', 'b'})),
        new ValueCase("sqoBytes", GDIDataUCharSequence::GDIDATASetAsArray, new short[0], new short[] {1, 2},
            (GDIDataUCharSequence v) -> sized(v, v.GDIDATAGetCopyAsArray()), sized(0, new short[0])),
        new ValueCase("sqsUnits", GDIDataShortSequence::GDIDATASetAsArray, new short[] {-2, 7}, new short[0],
            (GDIDataShortSequence v) -> sized(v, v.GDIDATAGetCopyAsArray()), sized(2, new short[] {-2, 7})),
        new ValueCase("squsUnits", GDIDataUShortSequence::GDIDATASetAsArray, new int[] {0x1FFFF}, new int[0],
            (GDIDataUShortSequence v) -> sized(v, v.GDIDATAGetCopyAsArray()), sized(1, new int[] {65535})),
        new ValueCase("sqb", GDIDataBooleanSequence::GDIDATASetAsArray, new boolean[0], new boolean[] {true},
            (GDIDataBooleanSequence v) -> sized(v, v.GDIDATAGetCopyAsArray()), sized(0, new boolean[0])),
        new ValueCase("sql", GDIDataLongSequence::GDIDATASetAsArray, many, new long[] {1},
            (GDIDataLongSequence v) -> sized(v, v.GDIDATAGetCopyAsArray()), sized(1000, many)),
        new ValueCase("squl", GDIDataULongSequence::GDIDATASetAsArray, null, new long[] {1},
            (GDIDataULongSequence v) -> sized(v, v.GDIDATAGetCopyAsArray()), sized(0, new long[0])),
        new ValueCase("sqf", GDIDataFloatSequence::GDIDATASetAsArray, floats, new float[0],
            (GDIDataFloatSequence v) -> sized(v, v.GDIDATAGetCopyAsArray()), sized(100, floats)),
        new ValueCase("sqd", GDIDataDoubleSequence::GDIDATASetAsArray, new double[0], new double[] {1},
            (GDIDataDoubleSequence v) -> sized(v, v.GDIDATAGetCopyAsArray()), sized(0, new double[0])));
  }

  private static Object[] sized(long size, Object content) {
    return new Object[] {size, content};
  }

  private static Object[] sized(GDIDataSequence sequence, Object content) {
    return sized(sequence.GDIDATAGetCurrentSize(), content);
  }

  // The composite values: a structure's members, the enumeration, the
  // union switched to a label with the member that label selects (its
  // output switched to another label and that member set), the array and
  // the sequence of structures element by element, and the
  // device-function reference.
  private List<ValueCase> composite(int label, Object member, GDIDeviceFunction referred) {
    Object[] other = label == 1 ? new Object[] {(short) 0, 5} : new Object[] {(short) 1, 0.5};
    return List.of(
        new ValueCase("tPoint.sX", GDIDataShort::GDIDATASetShortValue, (short) (-7 - label), (short) 0,
            GDIDataShort::GDIDATAGetShortValue, (short) (-7 - label)),
        new ValueCase("tPoint.lY", GDIDataLong::GDIDATASetLongValue, 123456 + label, 0,
            GDIDataLong::GDIDATAGetLongValue, 123456 + label),
        new ValueCase("eMode", GDIDataEnum::GDIDATASetShortValue, (short) label, (short) 3,
            GDIDataEnum::GDIDATAGetShortValue, (short) label),
        new ValueCase("uChoice", ValueTravelTest::select, new Object[] {(short) label, member}, other,
            ValueTravelTest::selection, new Object[] {(short) label, member}),
        new ValueCase("aPoints[0].sX", GDIDataShort::GDIDATASetShortValue, (short) 11, (short) 0,
            GDIDataShort::GDIDATAGetShortValue, (short) 11),
        new ValueCase("aPoints[1].lY", GDIDataLong::GDIDATASetLongValue, -22, 0, GDIDataLong::GDIDATAGetLongValue, -22),
        new ValueCase("sqPoints", GDIDataSequence::GDIDATASetCurrentSize, 3L, 4L, GDIDataSequence::GDIDATAGetCurrentSize,
            3L),
        new ValueCase("sqPoints[0].sX", GDIDataShort::GDIDATASetShortValue, (short) 31, (short) 0,
            GDIDataShort::GDIDATAGetShortValue, (short) 31),
        new ValueCase("sqPoints[2].lY", GDIDataLong::GDIDATASetLongValue, 33 * label, 1,
            GDIDataLong::GDIDATAGetLongValue, 33 * label),
        new ValueCase("fnRef", GDIDataDevFuncReference::GDIDATASetDevFunc, referred,
            referred == null ? m_Driver.values : null, ValueTravelTest::referredName,
            referred == null ? null : referred.GDICOGetInstanceName()));
  }

  // The member each label of the union's switch selects: its cases, and
  // the default for any other label.
  private static String memberOf(short label) {
    return label == 0 ? "lCount" : label == 1 ? "dLevel" : "cOther";
  }

  // Writes the union's switch, an enumeration, which selects the member of
  // its label, and then that member: {label, value}.
  private static void select(GDIDataUnion union, Object[] selection) {
    short label = (Short) selection[0];
    ((GDIDataEnum) union.GDIDATAGetSwitchType()).GDIDATASetShortValue(label);
    GDIDataBaseType member = union.GDIDATAGetSubvalueByName(memberOf(label));
    Object value = selection[1];
    if (member instanceof GDIDataDouble) {
      ((GDIDataDouble) member).GDIDATASetDoubleValue(((Number) value).doubleValue());
    } else if (member instanceof GDIDataLong) {
      ((GDIDataLong) member).GDIDATASetLongValue(((Number) value).intValue());
    } else {
      ((GDIDataChar) member).GDIDATASetCharValue((Character) value);
    }
  }

  private static Object[] selection(GDIDataUnion union) {
    short label = ((GDIDataEnum) union.GDIDATAGetSwitchType()).GDIDATAGetShortValue();
    GDIDataBaseType member = union.GDIDATAGetSubvalueByName(memberOf(label));
    Object value = member instanceof GDIDataDouble ? (Object) ((GDIDataDouble) member).GDIDATAGetDoubleValue()
        : member instanceof GDIDataLong ? (Object) ((GDIDataLong) member).GDIDATAGetLongValue()
        : (Object) ((GDIDataChar) member).GDIDATAGetCharValue();
    return new Object[] {label, value};
  }

  private static String referredName(GDIDataDevFuncReference reference) {
    GDIDeviceFunction function = reference.GDIDATAGetDevFunc();
    return function == null ? null : function.GDICOGetInstanceName();
  }
}
