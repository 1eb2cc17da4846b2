package gditest.jni;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotSame;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.util.ArrayList;
import java.util.List;
import java.util.function.Function;
import java.util.function.LongFunction;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;
import tolv22.errors.GDICOError;
import tolv22.errors.GDIError;
import tolv22.internals.interfaces.IDCDComObjectIterator;
import tolv22.internals.interfaces.IDCDDevFuncIterator;
import tolv22.internals.interfaces.IDCDModuleIterator;
import tolv22.internals.interfaces.IDCDOperationIterator;
import tolv22.internals.interfaces.IGDIComObjectIterator;
import tolv22.internals.interfaces.IGDICoordinator;
import tolv22.internals.interfaces.IGDIDevFuncIterator;
import tolv22.internals.interfaces.IGDIDeviceConnectionIterator;
import tolv22.internals.interfaces.IGDIOperationIterator;
import tolv22.internals.interfaces.IGDIWorkSpace;
import tolv22.internals.interfaces.IGDIWorkSpaceIterator;

/** The nine iterator classes. */
class JniIteratorTest {
  /** One iterator class: how to make its peer and walk it, and the kind of its items. */
  record Family(String iterator, String item, LongFunction<Object> peer, Function<Object, Object> first,
                Function<Object, Object> next) {
    @Override
    public String toString() {
      return iterator;
    }
  }

  static Stream<Family> families() {
    return Stream.of(
        new Family("DCDModuleIterator", "DCDModule", IDCDModuleIterator::new,
                   p -> ((IDCDModuleIterator) p).GDICOGetFirstItem(), p -> ((IDCDModuleIterator) p).GDICOGetNextItem(0)),
        new Family("GDIDeviceConnectionIterator", "GDIDeviceConnection", IGDIDeviceConnectionIterator::new,
                   p -> ((IGDIDeviceConnectionIterator) p).GDICOGetFirstItem(),
                   p -> ((IGDIDeviceConnectionIterator) p).GDICOGetNextItem(0)),
        new Family("GDIDevFuncIterator", "GDIDeviceFunction", IGDIDevFuncIterator::new,
                   p -> ((IGDIDevFuncIterator) p).GDICOGetFirstItem(), p -> ((IGDIDevFuncIterator) p).GDICOGetNextItem(0)),
        new Family("DCDDevFuncIterator", "DCDDeviceFunction", IDCDDevFuncIterator::new,
                   p -> ((IDCDDevFuncIterator) p).GDICOGetFirstItem(), p -> ((IDCDDevFuncIterator) p).GDICOGetNextItem(0)),
        new Family("DCDComObjectIterator", "DCDComObject", IDCDComObjectIterator::new,
                   p -> ((IDCDComObjectIterator) p).GDICOGetFirstItem(),
                   p -> ((IDCDComObjectIterator) p).GDICOGetNextItem(0)),
        new Family("DCDOperationIterator", "DCDOperation", IDCDOperationIterator::new,
                   p -> ((IDCDOperationIterator) p).GDICOGetFirstItem(),
                   p -> ((IDCDOperationIterator) p).GDICOGetNextItem(0)),
        new Family("GDIComObjectIterator", "GDIComObject", IGDIComObjectIterator::new,
                   p -> ((IGDIComObjectIterator) p).GDICOGetFirstItem(),
                   p -> ((IGDIComObjectIterator) p).GDICOGetNextItem(0)),
        new Family("GDIOperationIterator", "GDIOperation", IGDIOperationIterator::new,
                   p -> ((IGDIOperationIterator) p).GDICOGetFirstItem(),
                   p -> ((IGDIOperationIterator) p).GDICOGetNextItem(0)));
  }

  private final List<Long> m_items = new ArrayList<>();
  private IGDICoordinator m_coordinator;

  @BeforeEach
  void makeTheCoordinator() {
    JniTestBed.useApplicationLoader();
    m_coordinator = new IGDICoordinator();
  }

  @AfterEach
  void deleteItems() {
    m_items.forEach(FakeCoordinator::delete);
  }

  private long item(long address) {
    m_items.add(address);
    return address;
  }

  @ParameterizedTest
  @MethodSource("families")
  void aWalkGivesEveryItemOnceThenNullWithNothingPending(Family family) {
    long iterator = item(FakeCoordinator.newObject(family.iterator(), 0));
    Object peer = family.peer().apply(iterator);
    assertNull(family.first().apply(peer), "an empty collection");

    long one = item(FakeCoordinator.newObject(family.item(), 0));
    long two = item(FakeCoordinator.newObject(family.item(), 0));
    FakeCoordinator.setItems(iterator, new long[] {one, two});
    Object first = family.first().apply(peer);
    assertEquals("tolv22.internals.interfaces.I" + family.item(), first.getClass().getName());
    assertEquals(one, JniTestBed.addressOf(first));
    assertEquals(two, JniTestBed.addressOf(family.next().apply(peer)));
    assertNull(family.next().apply(peer));
    assertNull(family.next().apply(peer));
    // The first item again: a new Java object for it.
    Object again = family.first().apply(peer);
    assertEquals(one, JniTestBed.addressOf(again));
    assertNotSame(first, again);
  }

  @ParameterizedTest
  @MethodSource("families")
  void aPeerWithoutAddressAndAnOtherResultRaise(Family family) {
    Object none = family.peer().apply(0);
    assertEquals("JNI (" + family.iterator() + "::GDICOGetNextItem) : Missing mapped native object (" + family.iterator()
                     + ")",
                 assertThrows(GDIError.class, () -> family.next().apply(none)).getMessage());
    long iterator = item(FakeCoordinator.newObject(family.iterator(), 0));
    FakeCoordinator.setResult(iterator, "GDICOGetFirstItem", (short) -1021);
    assertEquals(-1021, assertThrows(GDICOError.class, () -> family.first().apply(family.peer().apply(iterator)))
                            .getErrorCode());
    FakeCoordinator.setResult(iterator, "GDICOGetFirstItem", (short) -1026);
    assertNull(family.first().apply(family.peer().apply(iterator)), "out of range ends the walk");
  }

  @Test
  void twoPeersOfTheConnectionIteratorShareItsCursor() {
    IGDIWorkSpace workspace = m_coordinator.GDICOCreateGDIWorkSpace(100);
    long address = item(JniTestBed.addressOf(workspace));
    try {
      long iterator = item(FakeCoordinator.newObject("GDIDeviceConnectionIterator", address));
      long one = item(FakeCoordinator.newObject("GDIDeviceConnection", address));
      long two = item(FakeCoordinator.newObject("GDIDeviceConnection", address));
      FakeCoordinator.setItems(iterator, new long[] {one, two});
      FakeCoordinator.setOutput(address, "GDICOGetDeviceConnectionIterator", iterator);
      IGDIDeviceConnectionIterator first = workspace.GDICOGetDeviceConnectionIterator();
      IGDIDeviceConnectionIterator second = workspace.GDICOGetDeviceConnectionIterator();
      assertEquals(one, JniTestBed.addressOf(first.GDICOGetFirstItem()));
      assertEquals(two, JniTestBed.addressOf(second.GDICOGetNextItem(0)));
    } finally {
      m_coordinator.GDICODeleteGDIWorkSpace(workspace);
    }
  }

  @ParameterizedTest
  @ValueSource(ints = {0, 1, -1, Integer.MIN_VALUE})
  void theWorkspaceIteratorGivesTheMappedWorkspacesWhateverTheIgnoredArgument(int ignored) {
    IGDIWorkSpace one = m_coordinator.GDICOCreateGDIWorkSpace(100);
    IGDIWorkSpace two = m_coordinator.GDICOCreateGDIWorkSpace(100);
    try {
      IGDIWorkSpaceIterator iterator = m_coordinator.GDICOGetGDIWorkSpaceIterator();
      FakeCoordinator.setItems(JniTestBed.addressOf(iterator),
                               new long[] {JniTestBed.addressOf(one), JniTestBed.addressOf(two)});
      assertSame(one, iterator.GDICOGetFirstItem());
      assertSame(two, iterator.GDICOGetNextItem(ignored));
      assertNull(iterator.GDICOGetNextItem(ignored));
    } finally {
      m_coordinator.GDICODeleteGDIWorkSpace(one);
      m_coordinator.GDICODeleteGDIWorkSpace(two);
    }
  }

  @Test
  void theWorkspaceIteratorWithoutAddressWordsItsFirstItemText() {
    IGDIWorkSpaceIterator none = new IGDIWorkSpaceIterator();
    assertEquals("JNI (GDIWorkSpaceIterator::GDICOGetFirstIteme) : Missing mapped native object (GDIWorkSpaceIterator)",
                 assertThrows(GDIError.class, none::GDICOGetFirstItem).getMessage());
    assertEquals("JNI (GDIWorkSpaceIterator::GDICOGetNextItem) : Missing mapped native object (GDIWorkSpaceIterator)",
                 assertThrows(GDIError.class, () -> none.GDICOGetNextItem(0)).getMessage());
  }
}
