package workshop;

import java.util.List;
import tolv22.errors.GDICOError;
import tolv22.errors.GDIDDError;
import tolv22.errors.GDIErrorHolder;
import tolv22.interfaces.DCDModule;
import tolv22.interfaces.DCDModuleIterator;
import tolv22.interfaces.GDIDataBaseType;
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
 * <p>Arguments: the driver's DCD file (empty when the build has none yet),
 * the driver library, and what the driver can do in this build: "channels"
 * when its channels take single values, "stream" when they also stream. Run the virtual machine with LD_PRELOAD naming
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
  // The data stream: values per cycle, sample rate in Hz, cycles awaited.
  private static final int STREAM_VALUES = 100;
  private static final double STREAM_RATE = 1000.0;
  private static final int STREAM_CYCLES = 3;

  private final String m_DcdFile;
  private final String m_DriverFile;
  private final boolean m_Channels;
  private final boolean m_Stream;
  private final StepRun m_Run = new StepRun(DEVICE);
  private final ReportCollector m_Reports = new ReportCollector();
  private IGDICoordinator m_Coordinator;
  private GDIWorkSpace m_WorkSpace;
  private boolean m_Loaded;
  private GDIDeviceConnection m_Connection;
  private XmDevice m_Device;

  private HaldenMeasurement(String dcdFile, String driverFile, boolean channels, boolean stream) {
    m_DcdFile = dcdFile;
    m_DriverFile = driverFile;
    m_Channels = channels;
    m_Stream = stream;
  }

  public static void main(String[] arguments) {
    if (arguments.length < 2) {
      System.out.println("usage: HaldenMeasurement <DCD file or \"\"> <driver library> [channels] [stream]");
      System.exit(2);
    }
    if (!logsReady()) {
      System.exit(2);
    }
    java.util.List<String> offered = java.util.Arrays.asList(arguments).subList(2, arguments.length);
    HaldenMeasurement measurement = new HaldenMeasurement(arguments[0], arguments[1],
        offered.contains("channels"), offered.contains("stream"));
    if (!measurement.run()) {
      System.out.println("halden_java: FAILED: " + DEVICE + ": " + measurement.m_Run.failedStep());
      System.exit(1);
    }
    // The virtual machine ends by itself: no thread of the coordinator may
    // still be attached to it.
    System.out.println("halden_java: all steps done");
  }

  // The drivers write their logs into the folder GDI_LOG_DIR names (the
  // platform adapter reads it at each log it opens), made here when it is
  // missing; without it they would go into the working directory.
  private static boolean logsReady() {
    String logs = System.getenv("GDI_LOG_DIR");
    if (logs == null || logs.isEmpty()) {
      System.out.println("halden_java: driver logs in the working directory (GDI_LOG_DIR is not set)");
      return true;
    }
    try {
      java.nio.file.Files.createDirectories(java.nio.file.Paths.get(logs));
    } catch (java.io.IOException | RuntimeException trouble) {
      System.out.println("halden_java: cannot make the folder of the driver logs " + logs + ": " + trouble);
      return false;
    }
    System.out.println("halden_java: driver logs in " + logs);
    return true;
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
    m_Run.perform("load the driver",
        record -> m_WorkSpace.GDICOLoadDriver(m_DcdFile, m_DriverFile, "en_US", record));
    m_Loaded = true;
    GDIIDENT driver = m_Run.step("identify the driver", record -> m_WorkSpace.GDICODriverIdentify(record));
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
        record -> module.GDICOCreateDeviceConnection(DEVICE, connectingData, record));
    GDIIDENT device = m_Run.step("identify the virtual device", record -> m_Connection.GDICOVDIdentify(record));
    m_Run.print("virtual device %s version %s, device version %s, factory %s", device.getDriverName(),
        versionText(device.getDriverVersion()), versionText(device.getDeviceVersion()), device.getFactory());

    m_Device = new XmDevice(m_Run, m_Connection, m_Reports);
    m_Device.initialize(CONNECTORS);
    if (!m_Channels) {
      m_Run.print("the driver's channels cannot measure in this build yet");
      return;
    }
    refuseVoltageOnTheClamp();
    singleVoltage();
    calibratedCurrent();
    if (!m_Stream) {
      m_Run.print("the driver's channels cannot stream in this build yet");
      return;
    }
    stream();
  }

  // The clamp socket measures current only: the driver refuses a voltage
  // channel there with its own error, whose text comes from its DIT file.
  private void refuseVoltageOnTheClamp() {
    GDIErrorHolder holder = new GDIErrorHolder();
    GDIDataBaseType parameters = m_Device.channelParameters("Uclamp", "SZ", XmDevice.VOLTAGE);
    try {
      GDIDeviceFunction channel = m_Connection.GDICOCreateDeviceFunction("Channel", "Uclamp", parameters, holder);
      m_Device.adopt(channel);
      m_Run.check("a voltage channel on SZ", false, "the driver made it");
    } catch (GDIDDError error) {
      m_Run.print("error of a voltage channel on SZ: %s", StepRun.describe(error));
      m_Run.check("a voltage channel on SZ",
          error.getQual() == 4 && error.getGrade() == 5200 && error.getCode() == 3
              && error.getText().startsWith("PHYS_UNIT"),
          "not the driver's PHYS_UNIT error");
    } catch (GDICOError error) {
      m_Run.check("a voltage channel on SZ", false, StepRun.describe(error, holder));
    }
  }

  // A voltage on URDI as a single value, ranged automatically.
  private void singleVoltage() {
    GDIDeviceFunction channel = m_Device.createChannel("U", "URDI", XmDevice.VOLTAGE);
    m_Device.prepareForSingleData(channel);
    double volts = m_Device.singleValue(channel, XmDevice.VOLTAGE);
    m_Run.print("URDI voltage %.4f V", volts);
    m_Run.check("the URDI voltage", volts > -2.1 && volts < 2.1, "outside (-2.1, 2.1) V");
    m_Device.execute(channel, "finish", null);
  }

  // A current through the clamp on SZ: its calibration takes a step of the
  // user first (the clamp closed around nothing), which the driver asks
  // for with a text of its DIT file.
  private void calibratedCurrent() {
    GDIDeviceFunction channel = m_Device.createChannel("I", "SZ", XmDevice.CURRENT);
    m_Device.prepareForSingleData(channel);
    GDIErrorHolder holder = new GDIErrorHolder();
    GDIOperation calibrate = m_Device.operation(channel, "calibrate");
    try {
      calibrate.GDICOExecute(GDICOMMTYPE.gdictSYNC, holder);
    } catch (GDIDDError error) {
      // The user's step is asked for as a warning.
    } catch (GDICOError error) {
      m_Run.check("the first calibration step", false, StepRun.describe(error, holder));
    }
    m_Run.print("calibration of the clamp asks the user: \"%s\"", holder.getText());
    m_Run.check("the first calibration step", holder.getText().startsWith("CALIB_SZ_STEP"),
        "the driver asked for no step of the user");
    m_Device.execute(channel, "calibrate", null);
    // The calibration leaves the channel in its basic state.
    m_Device.prepareForSingleData(channel);
    double amperes = m_Device.singleValue(channel, XmDevice.CURRENT);
    m_Run.print("SZ current %.4f A after calibration", amperes);
  }

  // A data stream on DSO1: blocks of STREAM_VALUES values at STREAM_RATE Hz,
  // each reported as a measurement cycle to the workspace's listener.
  private void stream() {
    GDIDeviceFunction channel = m_Device.createChannel("Scope", "DSO1", XmDevice.VOLTAGE);
    List<ReportCollector.Cycle> cycles = m_Device.stream(channel, STREAM_RATE, STREAM_VALUES, STREAM_CYCLES);
    double minimum = Double.POSITIVE_INFINITY;
    double maximum = Double.NEGATIVE_INFINITY;
    long previous = -1;
    for (ReportCollector.Cycle cycle : cycles) {
      m_Run.check("the cycles' sequence numbers", cycle.sequenceNumber > previous,
          "sequence number " + cycle.sequenceNumber + " after " + previous);
      m_Run.check("the cycles' thread", !cycle.thread.equals(Thread.currentThread().getName()),
          "reported on the application's own thread");
      previous = cycle.sequenceNumber;
      minimum = Math.min(minimum, cycle.minimum);
      maximum = Math.max(maximum, cycle.maximum);
    }
    ReportCollector.Cycle first = cycles.get(0);
    m_Run.print("DSO1 stream: %d cycles of %d values, sequence numbers %d to %d, minimum %.4f V, maximum %.4f V, "
            + "reported on the thread \"%s\"",
        cycles.size(), first.count, first.sequenceNumber, previous, minimum, maximum, first.thread);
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

  // "1.9.4.2": one byte per part, the most significant first.
  private static String versionText(long version) {
    return ((version >> 24) & 0xFF) + "." + ((version >> 16) & 0xFF) + "." + ((version >> 8) & 0xFF) + "."
        + (version & 0xFF);
  }

  // Device functions, the connection, the driver and the workspace, each a
  // step, in that order; every one is tried.
  private void close() {
    if (m_Device != null) {
      m_Device.close();
      m_Device = null;
    }
    if (m_Connection != null) {
      m_Run.cleanup("delete the connection",
          record -> m_WorkSpace.GDICODeleteDeviceConnection(m_Connection, record));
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
