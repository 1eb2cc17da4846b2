package gditest.jni;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.util.function.Consumer;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import tolv22.internals.interfaces.IDCDModule;
import tolv22.internals.interfaces.IGDICoordinator;
import tolv22.internals.interfaces.IGDIDataBaseType;
import tolv22.internals.interfaces.IGDIDataCharArray;
import tolv22.internals.interfaces.IGDIDataCharSequence;
import tolv22.internals.interfaces.IGDIDataStructure;
import tolv22.internals.interfaces.IGDIDataUnion;
import tolv22.internals.interfaces.IGDIDeviceConnection;
import tolv22.internals.interfaces.IGDIDeviceFunction;
import tolv22.internals.interfaces.IGDIWorkSpace;

/**
 * A Java string the virtual machine cannot hand out as bytes (no memory;
 * made to fail through the binding's test hook): the export returns at once
 * with the virtual machine's OutOfMemoryError pending, calls the
 * coordinator not at all and makes no further JNI call (which the JNI
 * checks of the test's virtual machine would report). Each export with
 * texts fails at each of its texts in turn.
 */
class JniStringConversionTest extends FakeValueTest {
  // Made before any conversion is made to fail: making one converts texts
  // of its own.
  private static IGDICoordinator s_Coordinator;

  @BeforeAll
  static void keepACoordinator() {
    s_Coordinator = new IGDICoordinator();
  }

  /** An export called on a fake object of a kind; `method` the coordinator method it must not reach. */
  private static Arguments call(String kind, String method, int passing, Consumer<Long> export) {
    return Arguments.of(kind + "." + method + " text " + (passing + 1), kind, method, passing, export);
  }

  static Stream<Arguments> exports() {
    Stream.Builder<Arguments> calls = Stream.builder();
    for (int passing = 0; passing < 3; ++passing) {
      calls.add(call("GDIWorkSpace", "GDICOLoadDriver", passing,
          workspace -> new IGDIWorkSpace(workspace).GDICOLoadDriver("a.dcd", "liba.so", "en_US", null)));
    }
    calls.add(call("GDIWorkSpace", "GDICOGetDevFuncByName", 0,
        workspace -> new IGDIWorkSpace(workspace).GDICOGetDevFuncByName("fn")));
    calls.add(call("GDIWorkSpace", "GDICOPrepareInstances", 0,
        workspace -> new IGDIWorkSpace(workspace).GDICOPrepareInstances("a.mac", null)));
    calls.add(call("GDIWorkSpace", "GDICOExtendWorkspace", 0,
        workspace -> new IGDIWorkSpace(workspace).GDICOExtendWorkspace("a.mac", null)));
    calls.add(call("DCDModule", "GDICOCreateDeviceConnection", 0,
        module -> new IDCDModule(module).GDICOCreateDeviceConnection("vd", null, null)));
    for (int passing = 0; passing < 2; ++passing) {
      calls.add(call("GDIDeviceConnection", "GDICOCreateDeviceFunction", passing,
          connection -> new IGDIDeviceConnection(connection).GDICOCreateDeviceFunction("Channel", "u1", null, null)));
      calls.add(call("GDIDeviceFunction", "GDICOCreateComObject", passing,
          function -> new IGDIDeviceFunction(function).IGDICOCreateComObject("value", "value", null)));
      calls.add(call("GDIDeviceFunction", "GDICOCreateOperation", passing,
          function -> new IGDIDeviceFunction(function).IGDICOCreateOperation("run", "run", null)));
    }
    calls.add(call("GDIDeviceConnection", "GDICOGetCreateParameterData", 0,
        connection -> new IGDIDeviceConnection(connection).GDICOGetCreateParameterData("Channel")));
    calls.add(call("GDIDeviceFunction", "GDICOGetComObjectByName", 0,
        function -> new IGDIDeviceFunction(function).GDICOGetComObjectByName("value")));
    calls.add(call("GDIDeviceFunction", "GDICOGetOperationByName", 0,
        function -> new IGDIDeviceFunction(function).GDICOGetOperationByName("run")));
    calls.add(call("structure", "GDIDATAGetSubvalueByName", 0,
        structure -> new IGDIDataStructure(structure).GDIDATAGetSubvalueByName("count")));
    calls.add(call("union", "GDIDATAGetSubvalueByName", 0,
        union -> new IGDIDataUnion(union).GDIDATAGetSubvalueByName("count")));
    calls.add(call("char array", "GDIDATASetValue", 0,
        array -> ((IGDIDataCharArray) peer(array)).GDIDATASetAsString("abc")));
    calls.add(call("char sequence", "GDIDATASetValue", 0,
        sequence -> ((IGDIDataCharSequence) peer(sequence)).GDIDATASetAsString("abc")));
    calls.add(call("coordinator", "GDICOStartMonitor", 0,
        coordinator -> s_Coordinator.GDICOStartMonitor("monitor.log")));
    for (int passing = 0; passing < 2; ++passing) {
      calls.add(call("coordinator", "GDICOGetDriverVersion", passing,
          coordinator -> s_Coordinator.GDICOGetVersionOfDeviceDriver("liba.so", "a.dcd")));
    }
    calls.add(call("coordinator", "GDICOGetPAExtVersion", 0,
        coordinator -> s_Coordinator.GDICOGetVersionOfExtension("ksv_paext_std_433")));
    return calls.build();
  }

  private static IGDIDataBaseType peer(long address) {
    return (IGDIDataBaseType) JniTestBed.unionObjectOf(address);
  }

  private long object(String kind) {
    switch (kind) {
      case "DCDModule":
        return keep(FakeCoordinator.newModule("vd"));
      case "structure":
        return value(23, 0);
      case "union":
        return value(24, 0);
      case "char array":
        return value(20, 1);
      case "char sequence":
        return value(21, 1);
      case "coordinator":
        return FakeCoordinator.coordinator();
      default:
        return keep(FakeCoordinator.newObject(kind, 0));
    }
  }

  @AfterEach
  void passConversions() {
    JniTestBed.passStringConversions();
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("exports")
  void theExportReturnsWithTheVirtualMachinesErrorAndCallsNothing(String name, String kind, String method,
                                                                   int passing, Consumer<Long> export) {
    long object = object(kind);
    int before = FakeCoordinator.callCount(object, method);
    JniTestBed.failStringConversion(passing);
    OutOfMemoryError failed = assertThrows(OutOfMemoryError.class, () -> export.accept(object));
    assertEquals("no memory for the bytes of a string (test)", failed.getMessage());
    assertEquals(before, FakeCoordinator.callCount(object, method), "calls of " + method);
  }
}
