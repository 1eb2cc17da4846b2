package workshop;

import java.util.ArrayList;
import java.util.List;
import tolv22.errors.GDIErrorHolder;
import tolv22.interfaces.DCDDevFuncIterator;
import tolv22.interfaces.DCDDeviceFunction;
import tolv22.interfaces.DCDModule;
import tolv22.interfaces.DCDModuleIterator;
import tolv22.interfaces.GDIDataBaseType;
import tolv22.interfaces.GDIDataSequence;
import tolv22.interfaces.GDIDeviceConnection;
import tolv22.interfaces.GDIDeviceFunction;
import tolv22.interfaces.GDIOperation;
import tolv22.interfaces.GDIWorkSpace;
import tolv22.enums.GDICOMMTYPE;
import tolv22.internals.interfaces.IGDICoordinator;
import tolv22.types.GDIIDENT;

/**
 * A Halden measurement from Java: the instrument on USB (here the
 * simulated instrument that GDI_USB_BACKEND plugs into the platform
 * adapter) driven through the coordinator's Java binding, as a workshop
 * application drives it.
 *
 * <p>Arguments: the driver's DCD file (empty when the build has none yet)
 * and the driver library. Run the virtual machine with LD_PRELOAD naming
 * the JDK's libjsig.so, so that the coordinator's signal guard and the
 * virtual machine share the signals.
 *
 * <p>Exit status 0 when every step went well; 1 when a step failed (the
 * last line names it).
 */
public final class HaldenMeasurement {
  private static final String DEVICE = "Halden";
  // The logical connectors the device is initialized with, each on the
  // socket of its name.
  private static final String[] CONNECTORS = {"URDI", "DSO1", "SZ"};

  private final String m_DcdFile;
  private final String m_DriverFile;
  private final StepRun m_Run = new StepRun(DEVICE);
  private final ReportCollector m_Reports = new ReportCollector();
  private IGDICoordinator m_Coordinator;
  private GDIWorkSpace m_WorkSpace;
  private boolean m_Loaded;
  private GDIDeviceConnection m_Connection;
  private final List<GDIDeviceFunction> m_Functions = new ArrayList<>();

  private HaldenMeasurement(String dcdFile, String driverFile) {
    m_DcdFile = dcdFile;
    m_DriverFile = driverFile;
  }

  public static void main(String[] arguments) {
    if (arguments.length != 2) {
      System.out.println("usage: HaldenMeasurement <DCD file or \"\"> <driver library>");
      System.exit(2);
    }
    HaldenMeasurement measurement = new HaldenMeasurement(arguments[0], arguments[1]);
    if (!measurement.run()) {
      System.out.println("halden_java: FAILED: " + DEVICE + ": " + measurement.m_Run.failedStep());
      System.exit(1);
    }
    // The virtual machine ends by itself: no thread of the coordinator may
    // still be attached to it.
    System.out.println("halden_java: all steps done");
  }

  private boolean run() {
    try {
      m_Coordinator = m_Run.step("create the coordinator", IGDICoordinator::new);
      m_Run.print("coordinator %s, Java binding %s", m_Coordinator.GDICOGetVersionOfCoordinatorNative(),
          m_Coordinator.GDICOGetVersionOfCoordinatorJni());
      m_WorkSpace = m_Run.step("create the workspace", () -> m_Coordinator.GDICOCreateGDIWorkSpace(30000));
      m_WorkSpace.setListener(m_Reports);
      measure();
    } catch (StepRun.Failed failed) {
      // The step said what failed; what was made is ended below.
    }
    close();
    for (String trouble : m_Reports.troubles()) {
      m_Run.check("the workspace's reports", false, trouble);
    }
    return !m_Run.failed();
  }

  private void measure() {
    if (m_DcdFile.isEmpty()) {
      m_Run.print("the driver has no device description in this build yet; the coordinator cannot load it");
      return;
    }
    m_Run.step("load the driver",
        () -> m_WorkSpace.GDICOLoadDriver(m_DcdFile, m_DriverFile, "en_US", new GDIErrorHolder()));
    m_Loaded = true;
    GDIIDENT driver = m_Run.step("identify the driver", () -> m_WorkSpace.GDICODriverIdentify(new GDIErrorHolder()));
    m_Run.print("driver %s version %s, factory %s", driver.getDriverName(), versionText(driver.getDriverVersion()),
        driver.getFactory());

    DCDModule module = m_Run.step("find the module xm", () -> findModule("xm"));
    // The first byte of the connecting data 0 asks for the instrument on
    // USB (0xFF would be the driver's own simulation).
    GDIDataBaseType connectingData = m_Run.step("set the connecting data", () -> {
      GDIDataBaseType data = module.GDICOGetConnectingData();
      Values.setInteger(Values.first(data), 0);
      return data;
    });
    m_Connection = m_Run.step("connect to the device",
        () -> module.GDICOCreateDeviceConnection(DEVICE, connectingData, new GDIErrorHolder()));
    GDIIDENT device = m_Run.step("identify the virtual device", () -> m_Connection.GDICOVDIdentify(new GDIErrorHolder()));
    m_Run.print("virtual device %s version %s, device version %s, factory %s", device.getDriverName(),
        versionText(device.getDriverVersion()), versionText(device.getDeviceVersion()), device.getFactory());

    if (!offers(module, "Device")) {
      m_Run.print("the driver's description offers no device object in this build yet");
      return;
    }
    GDIDeviceFunction deviceObject = createFunction("Device", "Device", null);
    initialize(deviceObject);
    if (!offers(module, "Channel")) {
      m_Run.print("the driver's description offers no channels in this build yet");
      return;
    }
  }

  // init with one logical connector on each socket of CONNECTORS.
  private void initialize(GDIDeviceFunction deviceObject) {
    execute(deviceObject, "init", input -> {
      GDIDataSequence connectors = sequenceIn(input);
      connectors.GDIDATASetCurrentSize(CONNECTORS.length);
      for (int i = 0; i < CONNECTORS.length; ++i) {
        GDIDataBaseType connector = connectors.GDIDATAGetSubTypeByIndex(i);
        Values.setText(Values.member(connector, 1), CONNECTORS[i]);
        GDIDataSequence sockets = sequenceIn(Values.member(connector, 2));
        sockets.GDIDATASetCurrentSize(1);
        Values.setText(Values.first(sockets.GDIDATAGetSubTypeByIndex(0)), CONNECTORS[i]);
      }
    });
    m_Run.print("device ready with the logical connectors %s", String.join(", ", CONNECTORS));
  }

  private GDIDeviceFunction createFunction(String type, String instanceName, GDIDataBaseType createParameters) {
    GDIDeviceFunction function = m_Run.step("create the device function " + instanceName,
        () -> m_Connection.GDICOCreateDeviceFunction(type, instanceName, createParameters, new GDIErrorHolder()));
    m_Functions.add(function);
    return function;
  }

  /** Creates the operation, sets its input (when given) and executes it synchronously; its output. */
  private GDIDataBaseType execute(GDIDeviceFunction function, String name, java.util.function.Consumer<GDIDataBaseType> setInput) {
    String step = function.GDICOGetInstanceName() + "." + name;
    GDIOperation operation = m_Run.step(step, () -> {
      GDIOperation created = function.GDICOGetOperationByName(name);
      return created != null ? created : function.GDICOCreateOperation(name, name, new GDIErrorHolder());
    });
    if (setInput != null) {
      m_Run.step(step, () -> setInput.accept(operation.GDICOGetInputParameterData()));
    }
    m_Run.step(step, () -> operation.GDICOExecute(GDICOMMTYPE.gdictSYNC, new GDIErrorHolder()));
    return operation.GDICOGetOutputParameterData();
  }

  private DCDModule findModule(String name) {
    DCDModuleIterator modules = m_WorkSpace.GDICOGetDCDModuleIterator();
    for (DCDModule module = modules.GDICOGetFirstItem(); module != null; module = modules.GDICOGetNextItem()) {
      if (name.equals(module.GDICOGetIdentifier())) {
        return module;
      }
    }
    throw new IllegalStateException("the description has no module " + name);
  }

  // Whether the module's description offers device functions of the type.
  private static boolean offers(DCDModule module, String type) {
    DCDDevFuncIterator types = module.GDICOGetDCDDevFuncIterator();
    for (DCDDeviceFunction function = types.GDICOGetFirstItem(); function != null;
         function = types.GDICOGetNextItem()) {
      if (type.equals(function.GDICOGetIdentifier())) {
        return true;
      }
    }
    return false;
  }

  // The sequence a value is, or holds as its first member.
  private static GDIDataSequence sequenceIn(GDIDataBaseType value) {
    GDIDataBaseType found = value instanceof GDIDataSequence ? value : Values.first(value);
    if (!(found instanceof GDIDataSequence)) {
      throw new IllegalArgumentException("no sequence in the value");
    }
    return (GDIDataSequence) found;
  }

  // "1.9.4.2": one byte per part, the most significant first.
  private static String versionText(long version) {
    return ((version >> 24) & 0xFF) + "." + ((version >> 16) & 0xFF) + "." + ((version >> 8) & 0xFF) + "."
        + (version & 0xFF);
  }

  // Device functions, the connection, the driver and the workspace, each a
  // step, in that order; every one is tried.
  private void close() {
    for (int i = m_Functions.size() - 1; i >= 0; --i) {
      GDIDeviceFunction function = m_Functions.get(i);
      m_Run.cleanup("delete the device function " + function.GDICOGetInstanceName(),
          () -> m_Connection.GDICODeleteDeviceFunction(function, new GDIErrorHolder()));
    }
    m_Functions.clear();
    if (m_Connection != null) {
      m_Run.cleanup("delete the connection",
          () -> m_WorkSpace.GDICODeleteDeviceConnection(m_Connection, new GDIErrorHolder()));
      m_Connection = null;
    }
    if (m_Loaded) {
      m_Run.cleanup("unload the driver", m_WorkSpace::GDICOUnloadDriver);
      m_Loaded = false;
    }
    if (m_WorkSpace != null) {
      m_Run.cleanup("delete the workspace", () -> m_Coordinator.GDICODeleteGDIWorkSpace(m_WorkSpace));
      m_WorkSpace = null;
      m_Run.print("workspace deleted");
    }
  }
}
