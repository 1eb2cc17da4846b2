package gditest.real;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;

import gditest.real.ValueDriver.Family;
import java.util.ArrayList;
import java.util.List;
import java.util.function.Function;
import java.util.function.Supplier;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import tolv22.enums.COMOBJECTTYPE;
import tolv22.enums.GDIACCRIGHTS;
import tolv22.errors.GDIErrorHolder;
import tolv22.interfaces.DCDBaseItem;
import tolv22.interfaces.DCDComObject;
import tolv22.interfaces.DCDDeviceFunction;
import tolv22.interfaces.DCDModule;
import tolv22.interfaces.GDIDeviceConnection;
import tolv22.interfaces.GDIDeviceConnectionIterator;
import tolv22.interfaces.GDIDeviceFunction;
import tolv22.interfaces.GDIIterator;
import tolv22.interfaces.GDIWorkSpace;

/**
 * Every iterator family of the binding walked to its end on the real
 * coordinator: the coordinator's workspaces, a workspace's modules,
 * connections and device functions, a module's described device
 * functions, a described device function's communication objects and
 * operations, and a device function's communication objects and
 * operations. A walk ends with null and no exception, stays at its end,
 * and starts again with its first item; all Java objects of one
 * coordinator iterator share its position.
 */
class IteratorWalkTest extends WithValueDriver {
  private GDIDeviceConnection m_Second;
  private GDIDeviceFunction m_SecondValues;

  @BeforeAll
  void makeASecondOfEach() {
    m_Second = m_Driver.module(ValueDriver.MODULE).GDICOCreateDeviceConnection("Values2", null, new GDIErrorHolder());
    m_SecondValues = m_Driver.connection.GDICOCreateDeviceFunction("Values", "values2", null, new GDIErrorHolder());
    m_Driver.attribute(Family.SCALARS);
    m_Driver.attribute(Family.COMPOSITE);
    m_Driver.echo();
  }

  @AfterAll
  void deleteTheSecondOfEach() {
    m_Driver.connection.GDICODeleteDeviceFunction(m_SecondValues, new GDIErrorHolder());
    m_Driver.workSpace.GDICODeleteDeviceConnection(m_Second, new GDIErrorHolder());
  }

  private DCDDeviceFunction described(String module, String name) {
    var functions = m_Driver.module(module).GDICOGetDCDDevFuncIterator();
    for (DCDDeviceFunction function = functions.GDICOGetFirstItem(); function != null;
         function = functions.GDICOGetNextItem()) {
      if (name.equals(function.GDICOGetIdentifier())) {
        return function;
      }
    }
    throw new AssertionError("no described device function " + name);
  }

  private static <T> Arguments walk(String family, Supplier<GDIIterator<? extends T>> iterator,
                                    Function<T, String> name, String... items) {
    return Arguments.of(family, iterator, name, List.of(items));
  }

  Stream<Arguments> families() {
    Function<DCDBaseItem, String> identifier = DCDBaseItem::GDICOGetIdentifier;
    return Stream.of(
        walk("modules", () -> m_Driver.workSpace.GDICOGetDCDModuleIterator(), identifier, "Control",
            ValueDriver.MODULE),
        walk("connections", () -> m_Driver.workSpace.GDICOGetDeviceConnectionIterator(),
            GDIDeviceConnection::GDICOGetInstanceName, "*Values", "*Values2"),
        walk("device functions", () -> m_Driver.workSpace.GDICOGetDevFuncIterator(),
            GDIDeviceFunction::GDICOGetInstanceName, "*values", "*values2"),
        walk("described device functions of Control", () -> m_Driver.module("Control").GDICOGetDCDDevFuncIterator(),
            identifier, "TransitionFct", "fnDeviceBaseFct"),
        walk("described device functions of TestValues",
            () -> m_Driver.module(ValueDriver.MODULE).GDICOGetDCDDevFuncIterator(), identifier, "Values"),
        walk("described communication objects", () -> described(ValueDriver.MODULE, "Values").GDICOGetDCDComObjIterator(),
            (DCDComObject item) -> item.GDICOGetIdentifier() + " " + item.GDICOGetType() + " "
                + item.GDICOGetAccessRights(),
            "scalars " + COMOBJECTTYPE.gdicot_Attribute + " " + GDIACCRIGHTS.gdiarReadWrite,
            "arrays " + COMOBJECTTYPE.gdicot_Attribute + " " + GDIACCRIGHTS.gdiarReadWrite,
            "sequences " + COMOBJECTTYPE.gdicot_Attribute + " " + GDIACCRIGHTS.gdiarReadWrite,
            "composite " + COMOBJECTTYPE.gdicot_Attribute + " " + GDIACCRIGHTS.gdiarReadWrite),
        walk("described operations", () -> described("Control", "TransitionFct").GDICOGetDCDOperationIterator(),
            identifier, "StartDefinition", "EndDefinition", "AddDefinition", "StartWorking", "EndWorking",
            "ChangeDefinition", "ClearAllObject"),
        walk("communication objects", () -> m_Driver.values.GDICOGetComObjectIterator(),
            (DCDComObject item) -> item.GDICOGetIdentifier(), "*composite", "*scalars"),
        walk("operations", () -> m_Driver.values.GDICOGetOperationIterator(), identifier, "echo"),
        walk("no operations", () -> m_SecondValues.GDICOGetOperationIterator(), identifier));
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("families")
  <T> void eachFamilyIsWalkedToItsEnd(String family, Supplier<GDIIterator<? extends T>> iterator,
                                       Function<T, String> name, List<String> items) {
    GDIIterator<? extends T> walk = iterator.get();
    List<String> walked = new ArrayList<>();
    for (T item = walk.GDICOGetFirstItem(); item != null; item = walk.GDICOGetNextItem()) {
      walked.add(name.apply(item));
    }
    // Items marked "*" come in an order of the coordinator's own.
    boolean anyOrder = !items.isEmpty() && items.get(0).startsWith("*");
    List<String> expected = new ArrayList<>();
    items.forEach(item -> expected.add(item.replaceFirst("^\\*", "")));
    if (anyOrder) {
      walked.sort(null);
    }
    assertEquals(expected, walked);
    assertNull(walk.GDICOGetNextItem());
    T first = walk.GDICOGetFirstItem();
    if (!anyOrder) {
      assertEquals(expected.isEmpty() ? null : expected.get(0), first == null ? null : name.apply(first));
    }
  }

  // The coordinator's workspaces: the Java object of a workspace made from
  // Java is the one its creation returned.
  @Test
  void theWorkspacesOfTheCoordinator() {
    List<GDIWorkSpace> walked = new ArrayList<>();
    var workSpaces = m_Driver.coordinator.GDICOGetGDIWorkSpaceIterator();
    assertSame(workSpaces, m_Driver.coordinator.GDICOGetGDIWorkSpaceIterator());
    for (GDIWorkSpace item = workSpaces.GDICOGetFirstItem(); item != null; item = workSpaces.GDICOGetNextItem()) {
      walked.add(item);
    }
    assertEquals(1, walked.stream().filter(item -> item == m_Driver.workSpace).count(), walked.toString());
    assertNull(workSpaces.GDICOGetNextItem());
  }

  // Two Java objects of the workspace's connection iterator walk one
  // position.
  @Test
  void twoJavaObjectsOfOneIteratorShareItsPosition() {
    GDIDeviceConnectionIterator one = m_Driver.workSpace.GDICOGetDeviceConnectionIterator();
    GDIDeviceConnectionIterator other = m_Driver.workSpace.GDICOGetDeviceConnectionIterator();
    List<String> walked = new ArrayList<>(List.of(one.GDICOGetFirstItem().GDICOGetInstanceName(),
        other.GDICOGetNextItem().GDICOGetInstanceName()));
    assertNull(one.GDICOGetNextItem());
    walked.sort(null);
    assertEquals(List.of("Values", "Values2"), walked);
  }
}
