package gditest.jni;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertInstanceOf;
import static org.junit.jupiter.api.Assertions.assertNotSame;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.nio.charset.StandardCharsets;
import java.util.function.Supplier;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import tolv22.errors.GDICOError;
import tolv22.errors.GDIError;
import tolv22.internals.interfaces.IGDIDataBaseType;
import tolv22.internals.interfaces.IGDIDataEnum;
import tolv22.internals.interfaces.IGDIDataFloatSequence;
import tolv22.internals.interfaces.IGDIDataLong;
import tolv22.internals.interfaces.IGDIDataStructure;
import tolv22.internals.interfaces.IGDIDataTypeIterator;
import tolv22.internals.interfaces.IGDIDataUnion;
import tolv22.types.GDIENUMERATIONMEMBER;

/** Structures, unions, their member iterators, and enumerations. */
class JniCompositeTest extends FakeValueTest {
  private long member(int type, int elementType, String name) {
    long address = value(type, elementType);
    FakeCoordinator.setIdentifier(address, name.getBytes(StandardCharsets.UTF_8));
    return address;
  }

  /** A structure of a long "count", a float sequence "samples" and an enumeration "mode". */
  private long[] structure() {
    long structure = value(23, 0);
    long[] members = {member(6, 0, "count"), member(21, 8, "samples"), member(5, 0, "mode")};
    FakeCoordinator.setItems(structure, members);
    return new long[] {structure, members[0], members[1], members[2]};
  }

  @Test
  void theIteratorWalksTheMembersAndEndsWithNull() {
    long[] s = structure();
    IGDIDataTypeIterator iterator = new IGDIDataStructure(s[0]).GDIDATAGetDataTypeIterator();
    assertEquals(s[1], JniTestBed.addressOf(iterator.GDICOGetFirstItem()));
    assertEquals(s[2], JniTestBed.addressOf(iterator.GDICOGetNextItem()));
    assertEquals(s[3], JniTestBed.addressOf(iterator.GDICOGetNextItem()));
    assertNull(iterator.GDICOGetNextItem(), "past the last, nothing pending");
    assertEquals(s[1], JniTestBed.addressOf(iterator.GDICOGetFirstItem()), "a first item starts again");
  }

  @Test
  void twoIteratorsOfOneStructureShareOnePosition() {
    long[] s = structure();
    IGDIDataStructure structure = new IGDIDataStructure(s[0]);
    IGDIDataTypeIterator one = structure.GDIDATAGetDataTypeIterator();
    IGDIDataTypeIterator two = structure.GDIDATAGetDataTypeIterator();
    assertNotSame(one, two);
    assertEquals(JniTestBed.addressOf(one), JniTestBed.addressOf(two));
    assertEquals(s[1], JniTestBed.addressOf(one.GDICOGetFirstItem()));
    assertEquals(s[2], JniTestBed.addressOf(two.GDICOGetNextItem()));
    assertEquals(s[3], JniTestBed.addressOf(one.GDICOGetNextItem()));
  }

  @Test
  void membersComeAsWrappersOfTheirValueType() {
    long[] s = structure();
    IGDIDataStructure structure = new IGDIDataStructure(s[0]);
    assertInstanceOf(IGDIDataLong.class, structure.GDIDATAGetSubvalueByOrdValue(1));
    assertInstanceOf(IGDIDataFloatSequence.class, structure.GDIDATAGetSubvalueByName("samples"));
    IGDIDataEnum mode = (IGDIDataEnum) structure.GDIDATAGetSubvalueByName("mode");
    FakeCoordinator.setNumbers(s[3], "value", new long[] {1});
    assertEquals(1, mode.GDIDATAGetShortValue(), "an enumeration reads as its short");
    mode.GDIDATASetShortValue((short) 0);
    assertEquals(0, FakeCoordinator.number(s[3], "value", 0));
  }

  @Test
  void anOrdinalValueOutside32BitsIsRefusedWithoutAskingTheEngine() {
    long[] s = structure();
    IGDIDataStructure structure = new IGDIDataStructure(s[0]);
    assertEquals(-1026, assertThrows(GDICOError.class, () -> structure.GDIDATAGetSubvalueByOrdValue(-1))
                            .getErrorCode());
    assertEquals(0, FakeCoordinator.callCount(s[0], "GDIDATAGetSubvalueByOrdValue"));
    // The engine knows no member 0.
    assertEquals(-1026, assertThrows(GDICOError.class, () -> structure.GDIDATAGetSubvalueByOrdValue(0))
                            .getErrorCode());
    assertEquals(1, FakeCoordinator.callCount(s[0], "GDIDATAGetSubvalueByOrdValue"));
  }

  @Test
  void anUnknownNameIsTheEnginesStatusAndNullLooksForTheEmptyName() {
    long[] s = structure();
    IGDIDataStructure structure = new IGDIDataStructure(s[0]);
    assertEquals(-1031, assertThrows(GDICOError.class, () -> structure.GDIDATAGetSubvalueByName("speed"))
                            .getErrorCode());
    assertEquals(-1031, assertThrows(GDICOError.class, () -> structure.GDIDATAGetSubvalueByName(null))
                            .getErrorCode());
    assertEquals("", FakeCoordinator.recordedText(s[0], "GDIDATAGetSubvalueByName"));
  }

  @Test
  void aMemberKeptInTheObjectMapComesBackAsItsPeer() {
    long[] s = structure();
    IGDIDataLong kept = new IGDIDataLong(s[1]);
    JniTestBed.mapInsert(s[1], kept);
    try {
      assertSame(kept, new IGDIDataStructure(s[0]).GDIDATAGetSubvalueByName("count"));
      assertNotSame(kept, new IGDIDataStructure(s[0]).GDIDATAGetSubvalueByOrdValue(1),
                    "the ordinal lookup always wraps anew");
    } finally {
      JniTestBed.mapUnmapAndDelete(s[1]);
    }
  }

  @Test
  void aUnionHasItsSwitchValueAndMembersByCaseLabel() {
    long union = value(24, 0);
    long discriminator = value(3, 0);
    long small = member(6, 0, "small");
    long large = member(9, 0, "large");
    FakeCoordinator.setNumbers(small, "GDIDATAGetOrdValue", new long[] {7});
    FakeCoordinator.setNumbers(large, "GDIDATAGetOrdValue", new long[] {4294967295L});
    FakeCoordinator.setItems(union, new long[] {small, large});
    FakeCoordinator.setOutput(union, "GDIDATAGetSwitchType", discriminator);
    IGDIDataUnion peer = new IGDIDataUnion(union);
    assertEquals(discriminator, JniTestBed.addressOf(peer.GDIDATAGetSwitchType()));
    assertEquals(small, JniTestBed.addressOf(peer.GDIDATAGetSubvalueByOrdValue(7)));
    assertEquals(large, JniTestBed.addressOf(peer.GDIDATAGetSubvalueByOrdValue(4294967295L)));
    assertEquals(-1031, assertThrows(GDICOError.class, () -> peer.GDIDATAGetSubvalueByOrdValue(1)).getErrorCode());
    assertEquals(large, JniTestBed.addressOf(peer.GDIDATAGetSubvalueByName("large")));
    IGDIDataTypeIterator iterator = peer.GDIDATAGetDataTypeIterator();
    assertEquals(small, JniTestBed.addressOf(iterator.GDICOGetFirstItem()));

    FakeCoordinator.setOutput(union, "GDIDATAGetSwitchType", 0);
    assertEquals("CPP (GDIDataUnion::GDIDATAGetSwitchType) : returned zero object but non error.",
                 assertThrows(GDIError.class, peer::GDIDATAGetSwitchType).getMessage());
  }

  @Test
  void theIteratorEndsOnBothEndCodesAndRaisesOthers() {
    long[] s = structure();
    IGDIDataTypeIterator iterator = new IGDIDataStructure(s[0]).GDIDATAGetDataTypeIterator();
    long address = JniTestBed.addressOf(iterator);
    FakeCoordinator.setResult(address, "GDICOGetNextItem", (short) -1026);
    assertNull(iterator.GDICOGetNextItem());
    FakeCoordinator.setResult(address, "GDICOGetNextItem", (short) -1021);
    assertEquals(-1021, assertThrows(GDICOError.class, iterator::GDICOGetNextItem).getErrorCode());
    FakeCoordinator.setResult(s[0], "GDIDATAGetDataTypeIterator", (short) -1003);
    assertEquals(-1003, assertThrows(GDICOError.class, () -> new IGDIDataStructure(s[0]).GDIDATAGetDataTypeIterator())
                            .getErrorCode());
  }

  private long enumeration(String... names) {
    long address = value(5, 0);
    long[] values = new long[names.length];
    for (int i = 0; i < names.length; ++i) {
      values[i] = i;
    }
    FakeCoordinator.setNumbers(address, "members", values);
    FakeCoordinator.setText(address, "members", String.join("\n", names).getBytes(StandardCharsets.UTF_8));
    return address;
  }

  @Test
  void theEnumerationWalkGivesValueAndNameThenNull() {
    IGDIDataEnum peer = new IGDIDataEnum(enumeration("off", "on"));
    GDIENUMERATIONMEMBER first = peer.GDIDATAGetFirstElement();
    assertEquals(0, first.getValue());
    assertEquals("off", first.getName());
    GDIENUMERATIONMEMBER second = peer.GDIDATAGetNextElement();
    assertEquals(1, second.getValue());
    assertEquals("on", second.getName());
    assertNull(peer.GDIDATAGetNextElement());
    assertEquals("off", peer.GDIDATAGetFirstElement().getName(), "a first element starts again");
  }

  @Test
  void aLongMemberNameComesBackCutTo49Characters() {
    String longName = "a_member_name_of_sixty_characters_that_the_engine_cuts_short";
    IGDIDataEnum peer = new IGDIDataEnum(enumeration(longName));
    assertEquals(longName.substring(0, 49), peer.GDIDATAGetFirstElement().getName());
  }

  @Test
  void anEnumerationWithoutMembersAndAFailingWalk() {
    long address = enumeration();
    IGDIDataEnum peer = new IGDIDataEnum(address);
    assertNull(peer.GDIDATAGetFirstElement());
    FakeCoordinator.setResult(address, "GDIDATAGetNextElement", (short) -1021);
    assertEquals(-1021, assertThrows(GDICOError.class, peer::GDIDATAGetNextElement).getErrorCode());
  }

  static Stream<Arguments> withoutAddress() {
    return Stream.of(
        Arguments.of("GDIDataStructure::GDIDATAGetDataTypeIterator",
                     (Supplier<Object>) () -> new IGDIDataStructure().GDIDATAGetDataTypeIterator()),
        Arguments.of("GDIDataStructure::GDIDATAGetSubvalueByName",
                     (Supplier<Object>) () -> new IGDIDataStructure().GDIDATAGetSubvalueByName("a")),
        Arguments.of("GDIDataStructure::GDIDATAGetSubvalueByOrdValue",
                     (Supplier<Object>) () -> new IGDIDataStructure().GDIDATAGetSubvalueByOrdValue(1)),
        Arguments.of("GDIDataUnion::GDIDATAGetSwitchType",
                     (Supplier<Object>) () -> new IGDIDataUnion().GDIDATAGetSwitchType()),
        Arguments.of("GDIDataUnion::GDIDATAGetSubvalueByOrdValue",
                     (Supplier<Object>) () -> new IGDIDataUnion().GDIDATAGetSubvalueByOrdValue(1)),
        Arguments.of("GDIDataTypeIterator::GDICOGetFirstItem",
                     (Supplier<Object>) () -> new IGDIDataTypeIterator().GDICOGetFirstItem()),
        Arguments.of("GDIDataTypeIterator::GDICOGetNextItem",
                     (Supplier<Object>) () -> new IGDIDataTypeIterator().GDICOGetNextItem()),
        Arguments.of("GDIDataEnum::GDIDATAGetFirstElement",
                     (Supplier<Object>) () -> new IGDIDataEnum().GDIDATAGetFirstElement()),
        Arguments.of("GDIDataEnum::GDIDATAGetNextElement",
                     (Supplier<Object>) () -> new IGDIDataEnum().GDIDATAGetNextElement()));
  }

  @ParameterizedTest
  @MethodSource("withoutAddress")
  void aWrapperWithoutAddressNamesItsClassTwice(String export, Supplier<Object> call) {
    String engine = export.substring(0, export.indexOf(':'));
    assertEquals("JNI (" + export + ") : Missing mapped native object (" + engine + ")",
                 assertThrows(GDIError.class, call::get).getMessage());
  }

  static Stream<Arguments> throwing() {
    return Stream.of(Arguments.of(24, "GDIDATAGetSubvalueByName", "GDIDataUnion"),
                     Arguments.of(23, "GDIDATAGetSubvalueByOrdValue", "GDIDataStructure"),
                     Arguments.of(23, "GDIDATAGetDataTypeIterator", "GDIDataStructure"),
                     Arguments.of(5, "GDIDATAGetFirstElement", "GDIDataEnum"));
  }

  @ParameterizedTest
  @MethodSource("throwing")
  void aNativeExceptionNamesClassAndMethod(int type, String method, String className) {
    long address = value(type, 0);
    FakeCoordinator.throwFrom(address, method);
    Supplier<Object> call;
    switch (method) {
      case "GDIDATAGetSubvalueByName":
        call = () -> new IGDIDataUnion(address).GDIDATAGetSubvalueByName("x");
        break;
      case "GDIDATAGetSubvalueByOrdValue":
        call = () -> new IGDIDataStructure(address).GDIDATAGetSubvalueByOrdValue(1);
        break;
      case "GDIDATAGetDataTypeIterator":
        call = () -> new IGDIDataStructure(address).GDIDATAGetDataTypeIterator();
        break;
      default:
        call = () -> new IGDIDataEnum(address).GDIDATAGetFirstElement();
        break;
    }
    assertEquals("CPP (" + className + "::" + method + ") : throws an unexpected exception.",
                 assertThrows(GDIError.class, call::get).getMessage());
  }
}
