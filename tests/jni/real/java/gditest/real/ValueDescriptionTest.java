package gditest.real;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotSame;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import gditest.real.ValueDriver.Family;
import gditest.real.ValueDriver.Way;
import java.util.ArrayList;
import java.util.List;
import java.util.function.Function;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.EnumSource;
import org.junit.jupiter.params.provider.MethodSource;
import tolv22.enums.DATAINSTANCEVERSION;
import tolv22.enums.GDIDATATYPE;
import tolv22.enums.GDISEQUENCETYPE;
import tolv22.errors.GDICOError;
import tolv22.errors.GDIErrorHolder;
import tolv22.interfaces.GDIDataArray;
import tolv22.interfaces.GDIDataBaseType;
import tolv22.interfaces.GDIDataChar;
import tolv22.interfaces.GDIDataDevFuncReference;
import tolv22.interfaces.GDIDataDouble;
import tolv22.interfaces.GDIDataEnum;
import tolv22.interfaces.GDIDataFloat;
import tolv22.interfaces.GDIDataLong;
import tolv22.interfaces.GDIDataSequence;
import tolv22.interfaces.GDIDataShort;
import tolv22.interfaces.GDIDataStructure;
import tolv22.interfaces.GDIDataUChar;
import tolv22.interfaces.GDIDataULong;
import tolv22.interfaces.GDIDataUShort;
import tolv22.interfaces.GDIDataUnion;
import tolv22.interfaces.GDIDeviceConnection;
import tolv22.interfaces.GDIDeviceFunction;
import tolv22.internals.interfaces.IGDIDataStructure;
import tolv22.types.GDIENUMERATIONMEMBER;

/**
 * What the values of the test driver's value module say about themselves
 * through the binding on the real coordinator: their types, ordinal values
 * and instance versions, the ranges of the scalar types, the element
 * counts, kinds and types of the arrays and sequences, the members of the
 * structures and unions by name and ordinal value, the members of an
 * enumeration type, and the device function a reference names.
 */
class ValueDescriptionTest extends WithValueDriver {
  // The members of each family in DCD order with their value types.
  private static final Object[][] MEMBERS = {
      {Family.SCALARS, new String[] {"c", "b", "s", "us", "l", "ul", "f", "d", "o"},
          new GDIDATATYPE[] {GDIDATATYPE.gdidt_Char, GDIDATATYPE.gdidt_Boolean, GDIDATATYPE.gdidt_Short,
              GDIDATATYPE.gdidt_UShort, GDIDATATYPE.gdidt_Long, GDIDATATYPE.gdidt_ULong, GDIDATATYPE.gdidt_Float,
              GDIDATATYPE.gdidt_Double, GDIDATATYPE.gdidt_Octet}},
      {Family.ARRAYS, new String[] {"acText", "aoBytes", "asUnits", "ausUnits", "ab", "al", "aul", "af", "ad"},
          types(GDIDATATYPE.gdidt_Array, 9)},
      {Family.SEQUENCES, new String[] {"sqcText", "sqoBytes", "sqsUnits", "squsUnits", "sqb", "sql", "squl", "sqf",
          "sqd"}, types(GDIDATATYPE.gdidt_Sequence, 9)},
      {Family.COMPOSITE, new String[] {"tPoint", "eMode", "uChoice", "aPoints", "sqPoints", "fnRef", "sqReadings",
          "aReadings"},
          new GDIDATATYPE[] {GDIDATATYPE.gdidt_Struct, GDIDATATYPE.gdidt_Enum, GDIDATATYPE.gdidt_Union,
              GDIDATATYPE.gdidt_Array, GDIDATATYPE.gdidt_Sequence, GDIDATATYPE.gdidt_DevFuncRef,
              GDIDATATYPE.gdidt_Sequence, GDIDATATYPE.gdidt_Array}},
  };

  private static GDIDATATYPE[] types(GDIDATATYPE type, int count) {
    GDIDATATYPE[] types = new GDIDATATYPE[count];
    java.util.Arrays.fill(types, type);
    return types;
  }

  Stream<Arguments> members() {
    List<Arguments> all = new ArrayList<>();
    for (Object[] family : MEMBERS) {
      all.add(Arguments.of(family[0], family[1], family[2], Way.ATTRIBUTE, true, DATAINSTANCEVERSION.div_Attribute));
      all.add(Arguments.of(family[0], family[1], family[2], Way.ATTRIBUTE, false, DATAINSTANCEVERSION.div_Attribute));
      all.add(Arguments.of(family[0], family[1], family[2], Way.OPERATION, true, DATAINSTANCEVERSION.div_InValue));
      all.add(Arguments.of(family[0], family[1], family[2], Way.OPERATION, false, DATAINSTANCEVERSION.div_OutValue));
    }
    return all.stream();
  }

  // Walked with the member iterator, found by name and by ordinal value:
  // the same members, counted from 1, of the DCD's types, with the
  // instance version of what the value stands for.
  @ParameterizedTest(name = "{0} {3} input {4}")
  @MethodSource("members")
  void theMembersOfEachFamilyInOrder(Family family, String[] names, GDIDATATYPE[] types, Way way, boolean input,
                                     DATAINSTANCEVERSION version) {
    GDIDataStructure value = (GDIDataStructure) (input ? m_Driver.input(way, family) : m_Driver.output(way, family));
    assertEquals(GDIDATATYPE.gdidt_Struct, value.GDIDATAGetType());
    assertEquals(version, value.GDIDATAGetInstanceVersion());
    assertSame(value, value.serialize());
    List<String> walked = new ArrayList<>();
    var members = value.GDIDATAGetDataTypeIterator();
    for (GDIDataBaseType member = members.GDICOGetFirstItem(); member != null; member = members.GDICOGetNextItem()) {
      int position = walked.size();
      walked.add(member.GDICOGetIdentifier());
      assertEquals(types[position], member.GDIDATAGetType(), names[position]);
      assertEquals(position + 1, member.GDIDATAGetOrdValue(), names[position]);
      assertEquals(version, member.GDIDATAGetInstanceVersion(), names[position]);
      assertEquals(names[position], value.GDIDATAGetSubvalueByName(names[position]).GDICOGetIdentifier());
      assertEquals(names[position], value.GDIDATAGetSubvalueByOrdValue(position + 1).GDICOGetIdentifier());
    }
    assertEquals(List.of(names), walked);
    assertNull(members.GDICOGetNextItem());
    assertEquals(-1026, assertThrows(GDICOError.class, () -> value.GDIDATAGetSubvalueByOrdValue(0)).getErrorCode());
    assertEquals(-1026, assertThrows(GDICOError.class, () -> value.GDIDATAGetSubvalueByOrdValue(names.length + 1))
        .getErrorCode());
    assertEquals(-1026, assertThrows(GDICOError.class, () -> value.GDIDATAGetSubvalueByOrdValue(-1)).getErrorCode());
    assertEquals(-1031, assertThrows(GDICOError.class, () -> value.GDIDATAGetSubvalueByName(names[0].toUpperCase()))
        .getErrorCode());
  }

  // The minimum, maximum and step of each scalar type of the DCD (an
  // enumeration has none); the unsigned types in the next larger Java type,
  // never negative.
  static Stream<Arguments> ranges() {
    return Stream.of(
        range("c", (GDIDataChar v) -> new Object[] {v.GDIDATAGetMinValue(), v.GDIDATAGetMaxValue()}, 'A', 'z'),
        range("s", (GDIDataShort v) -> new Object[] {v.GDIDATAGetMinValue(), v.GDIDATAGetMaxValue(),
            v.GDIDATAGetStepValue()}, (short) -300, (short) 300, (short) 3),
        range("us", (GDIDataUShort v) -> new Object[] {v.GDIDATAGetMinValue(), v.GDIDATAGetMaxValue(),
            v.GDIDATAGetStepValue()}, 0, 65535, 5),
        range("l", (GDIDataLong v) -> new Object[] {v.GDIDATAGetMinValue(), v.GDIDATAGetMaxValue(),
            v.GDIDATAGetStepValue()}, -100000, 100000, 10),
        range("ul", (GDIDataULong v) -> new Object[] {v.GDIDATAGetMinValue(), v.GDIDATAGetMaxValue(),
            v.GDIDATAGetStepValue()}, 10L, 4000000000L, 10L),
        range("f", (GDIDataFloat v) -> new Object[] {v.GDIDATAGetMinValue(), v.GDIDATAGetMaxValue(),
            v.GDIDATAGetStepValue()}, -1.5f, 2.5f, 0.5f),
        range("d", (GDIDataDouble v) -> new Object[] {v.GDIDATAGetMinValue(), v.GDIDATAGetMaxValue(),
            v.GDIDATAGetStepValue()}, -1000.0, 1000.0, 0.25),
        range("o", (GDIDataUChar v) -> new Object[] {v.GDIDATAGetMinValue(), v.GDIDATAGetMaxValue(),
            v.GDIDATAGetStepValue()}, (short) 0, (short) 250, (short) 5));
  }

  @SuppressWarnings("unchecked")
  private static <V extends GDIDataBaseType> Arguments range(String member, Function<V, Object[]> read,
                                                            Object... expected) {
    return Arguments.of(member, (Function<GDIDataBaseType, Object[]>) (Function<?, ?>) read, expected);
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("ranges")
  void eachScalarTypeHasTheRangeOfItsDescription(String member, Function<GDIDataBaseType, Object[]> read,
                                                 Object[] expected) {
    GDIDataBaseType value = ValueDriver.member(m_Driver.input(Way.ATTRIBUTE, Family.SCALARS), member);
    assertArrayEquals(expected, read.apply(value));
  }

  // Element counts, sequence kinds and element types of every array and
  // sequence.
  static Stream<Arguments> containers() {
    return Stream.of(
        Arguments.of("arrays", "acText", GDIDATATYPE.gdidt_Char, 8L, null),
        Arguments.of("arrays", "aoBytes", GDIDATATYPE.gdidt_Octet, 8L, null),
        Arguments.of("arrays", "asUnits", GDIDATATYPE.gdidt_Short, 5L, null),
        Arguments.of("arrays", "ausUnits", GDIDATATYPE.gdidt_UShort, 5L, null),
        Arguments.of("arrays", "ab", GDIDATATYPE.gdidt_Boolean, 3L, null),
        Arguments.of("arrays", "al", GDIDATATYPE.gdidt_Long, 3L, null),
        Arguments.of("arrays", "aul", GDIDATATYPE.gdidt_ULong, 3L, null),
        Arguments.of("arrays", "af", GDIDATATYPE.gdidt_Float, 3L, null),
        Arguments.of("arrays", "ad", GDIDATATYPE.gdidt_Double, 3L, null),
        Arguments.of("composite", "aPoints", GDIDATATYPE.gdidt_Struct, 2L, null),
        Arguments.of("composite", "aReadings", GDIDATATYPE.gdidt_Union, 2L, null),
        Arguments.of("sequences", "sqcText", GDIDATATYPE.gdidt_Char, 16L, GDISEQUENCETYPE.st_Limited),
        Arguments.of("sequences", "sqoBytes", GDIDATATYPE.gdidt_Octet, 0L, GDISEQUENCETYPE.st_Unlimited),
        Arguments.of("sequences", "sqsUnits", GDIDATATYPE.gdidt_Short, 0L, GDISEQUENCETYPE.st_Unlimited),
        Arguments.of("sequences", "squsUnits", GDIDATATYPE.gdidt_UShort, 0L, GDISEQUENCETYPE.st_Unlimited),
        Arguments.of("sequences", "sqb", GDIDATATYPE.gdidt_Boolean, 0L, GDISEQUENCETYPE.st_Unlimited),
        Arguments.of("sequences", "sql", GDIDATATYPE.gdidt_Long, 0L, GDISEQUENCETYPE.st_Unlimited),
        Arguments.of("sequences", "squl", GDIDATATYPE.gdidt_ULong, 0L, GDISEQUENCETYPE.st_Unlimited),
        Arguments.of("sequences", "sqf", GDIDATATYPE.gdidt_Float, 0L, GDISEQUENCETYPE.st_Unlimited),
        Arguments.of("sequences", "sqd", GDIDATATYPE.gdidt_Double, 4L, GDISEQUENCETYPE.st_Limited),
        Arguments.of("composite", "sqPoints", GDIDATATYPE.gdidt_Struct, 0L, GDISEQUENCETYPE.st_Unlimited),
        Arguments.of("composite", "sqReadings", GDIDATATYPE.gdidt_Union, 0L, GDISEQUENCETYPE.st_Unlimited));
  }

  @ParameterizedTest(name = "{1}")
  @MethodSource("containers")
  void eachContainerHasItsCountKindAndElementType(String family, String member, GDIDATATYPE element, long maximum,
                                                  GDISEQUENCETYPE kind) {
    GDIDataBaseType value = ValueDriver.member(m_Driver.input(Way.ATTRIBUTE, Family.valueOf(family.toUpperCase())),
        member);
    if (value instanceof GDIDataArray) {
      assertEquals(element, ((GDIDataArray) value).GDIDATAGetElementType());
      assertEquals(maximum, ((GDIDataArray) value).GDIDATAGetMaxElementNumber());
    } else {
      GDIDataSequence sequence = (GDIDataSequence) value;
      assertEquals(element, sequence.GDIDATAGetElementType());
      assertEquals(maximum, sequence.GDIDATAGetMaxElementNumber());
      assertEquals(kind, sequence.GDIDATAGetSequenceType());
    }
  }

  // Elements by index: the view of element i is one value the container
  // moves to the element asked for last; a copy is the element's own. An
  // index beyond 32 bits never reaches the coordinator; one beyond the
  // elements gets the coordinator's -1026.
  @ParameterizedTest
  @EnumSource(Way.class)
  void theElementsOfAnArrayOfStructures(Way way) {
    GDIDataArray points = (GDIDataArray) ValueDriver.member(m_Driver.input(way, Family.COMPOSITE), "aPoints");
    GDIDataBaseType first = points.GDIDATAGetCopySubTypeByIndex(0);
    GDIDataBaseType second = points.GDIDATAGetCopySubTypeByIndex(1);
    assertTrue(first instanceof IGDIDataStructure);
    ((GDIDataShort) ValueDriver.member(first, "sX")).GDIDATASetShortValue((short) 101);
    ((GDIDataShort) ValueDriver.member(second, "sX")).GDIDATASetShortValue((short) 102);
    GDIDataStructure view = (GDIDataStructure) points.GDIDATAGetSubTypeByIndex(1);
    assertEquals(102, ((GDIDataShort) ValueDriver.member(view, "sX")).GDIDATAGetShortValue());
    assertEquals(101, ((GDIDataShort) ValueDriver.member(points.GDIDATAGetSubTypeByIndex(0), "sX"))
        .GDIDATAGetShortValue());
    for (long index : new long[] {-1, 1L << 32}) {
      assertEquals(-1026, assertThrows(GDICOError.class, () -> points.GDIDATAGetSubTypeByIndex(index)).getErrorCode());
    }
    assertEquals(-1026, assertThrows(GDICOError.class, () -> points.GDIDATAGetCopySubTypeByIndex(4294967295L))
        .getErrorCode());
  }

  // A union hands out its switch, an enumeration, apart from its members;
  // a member is found by its case label.
  @ParameterizedTest
  @EnumSource(Way.class)
  void theUnionsSwitchAndItsMembersByLabel(Way way) {
    GDIDataUnion union = (GDIDataUnion) ValueDriver.member(m_Driver.input(way, Family.COMPOSITE), "uChoice");
    GDIDataBaseType choice = union.GDIDATAGetSwitchType();
    assertEquals(GDIDATATYPE.gdidt_Enum, choice.GDIDATAGetType());
    assertEquals("lCount", union.GDIDATAGetSubvalueByOrdValue(0).GDICOGetIdentifier());
    assertEquals("dLevel", union.GDIDATAGetSubvalueByOrdValue(1).GDICOGetIdentifier());
    assertEquals(GDIDATATYPE.gdidt_Double, union.GDIDATAGetSubvalueByName("dLevel").GDIDATAGetType());
    List<String> walked = new ArrayList<>();
    var members = union.GDIDATAGetDataTypeIterator();
    for (GDIDataBaseType member = members.GDICOGetFirstItem(); member != null; member = members.GDICOGetNextItem()) {
      walked.add(member.GDICOGetIdentifier());
    }
    assertEquals(List.of("lCount", "dLevel", "cOther"), walked);
    assertEquals(-1026, assertThrows(GDICOError.class, () -> union.GDIDATAGetSubvalueByOrdValue(1L << 32))
        .getErrorCode());
  }

  // The members of the enumeration type TMode, value and name; the walk
  // ends with null and starts again; an enumeration has no range.
  @Test
  void theMembersOfTheEnumerationType() {
    GDIDataEnum mode = (GDIDataEnum) ValueDriver.member(m_Driver.input(Way.ATTRIBUTE, Family.COMPOSITE), "eMode");
    List<String> walked = new ArrayList<>();
    for (GDIENUMERATIONMEMBER member = mode.GDIDATAGetFirstElement(); member != null;
         member = mode.GDIDATAGetNextElement()) {
      walked.add(member.getValue() + " " + member.getName());
    }
    assertEquals(List.of("0 eOff", "1 eOn", "7 eAuto"), walked);
    assertNull(mode.GDIDATAGetNextElement());
    assertEquals("eOff", mode.GDIDATAGetFirstElement().getName());
    assertArrayEquals(new short[] {0, 0, 0},
        new short[] {mode.GDIDATAGetMinValue(), mode.GDIDATAGetMaxValue(), mode.GDIDATAGetStepValue()});
  }

  // A device-function reference names the device function set; each read
  // makes a new Java object of it; null clears it.
  @Test
  void aReferenceNamesTheDeviceFunctionSet() {
    GDIDataDevFuncReference reference =
        (GDIDataDevFuncReference) ValueDriver.member(m_Driver.input(Way.OPERATION, Family.COMPOSITE), "fnRef");
    reference.GDIDATASetDevFunc(m_Driver.values);
    GDIDeviceFunction first = reference.GDIDATAGetDevFunc();
    GDIDeviceFunction second = reference.GDIDATAGetDevFunc();
    assertNotSame(first, second);
    assertEquals("values", first.GDICOGetInstanceName());
    assertEquals(m_Driver.connection.GDICOGetInstanceName(), second.GDIGetParentObject().GDICOGetInstanceName());
    reference.GDIDATASetDevFunc(null);
    assertNull(reference.GDIDATAGetDevFunc());
  }

  // A function of another connection is refused with the coordinator's
  // -1016, and the reference keeps the function it named.
  @Test
  void aReferenceRefusesAFunctionOfAnotherConnection() {
    GDIDataDevFuncReference reference =
        (GDIDataDevFuncReference) ValueDriver.member(m_Driver.input(Way.OPERATION, Family.COMPOSITE), "fnRef");
    reference.GDIDATASetDevFunc(m_Driver.values);
    GDIDeviceConnection other =
        m_Driver.module(ValueDriver.MODULE).GDICOCreateDeviceConnection("Other", null, new GDIErrorHolder());
    try {
      GDIDeviceFunction foreign = other.GDICOCreateDeviceFunction("Values", "other", null, new GDIErrorHolder());
      GDICOError refused = assertThrows(GDICOError.class, () -> reference.GDIDATASetDevFunc(foreign));
      assertEquals(-1016, refused.getErrorCode());
      assertEquals("values", reference.GDIDATAGetDevFunc().GDICOGetInstanceName());
    } finally {
      m_Driver.workSpace.GDICODeleteDeviceConnection(other, new GDIErrorHolder());
    }
  }
}
