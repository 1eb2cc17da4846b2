package workshop;

import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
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
  // Physical quantities of a channel.
  private static final int VOLTAGE = 0;
  private static final int CURRENT = 1;
  // The member id of a channel's measurementCycle attribute.
  private static final int MEASUREMENT_CYCLE = 11;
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
  private final List<GDIDeviceFunction> m_Functions = new ArrayList<>();
  // The operations made, by "<function>.<operation>".
  private final Map<String, GDIOperation> m_Operations = new HashMap<>();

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

    GDIDeviceFunction deviceObject = createFunction("Device", "Device", null);
    m_Run.step("start working", () -> m_Connection.GDICOCheckVDPreparation(new GDIErrorHolder()));
    initialize(deviceObject);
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

  // init with one logical connector on each socket of CONNECTORS, named by
  // its socket.
  private void initialize(GDIDeviceFunction deviceObject) {
    execute(deviceObject, "init", connectors -> {
      Values.resize(connectors, CONNECTORS.length);
      for (int i = 0; i < CONNECTORS.length; ++i) {
        GDIDataBaseType connector = Values.element(connectors, i);
        Values.setText(Values.member(connector, "name"), CONNECTORS[i]);
        GDIDataBaseType sockets = Values.member(connector, "sockets");
        Values.resize(sockets, 1);
        Values.setText(Values.member(Values.element(sockets, 0), "socket"), CONNECTORS[i]);
      }
    });
    m_Run.print("device ready with the logical connectors %s", String.join(", ", CONNECTORS));
  }

  // The clamp socket measures current only: the driver refuses a voltage
  // channel there with its own error, whose text comes from its DIT file.
  private void refuseVoltageOnTheClamp() {
    GDIErrorHolder holder = new GDIErrorHolder();
    GDIDataBaseType parameters = channelParameters("Uclamp", "SZ", VOLTAGE);
    try {
      GDIDeviceFunction channel = m_Connection.GDICOCreateDeviceFunction("Channel", "Uclamp", parameters, holder);
      m_Functions.add(channel);
      m_Run.check("a voltage channel on SZ", false, "the driver made it");
    } catch (GDIDDError error) {
      m_Run.print("error of a voltage channel on SZ: %s", StepRun.describe(error));
      m_Run.check("a voltage channel on SZ",
          error.getQual() == 4 && error.getGrade() == 5200 && error.getCode() == 3
              && error.getText().startsWith("PHYS_UNIT"),
          "not the driver's PHYS_UNIT error");
    }
  }

  // A voltage on URDI as a single value, ranged automatically.
  private void singleVoltage() {
    GDIDeviceFunction channel = createChannel("U", "URDI", VOLTAGE);
    execute(channel, "prepareForSingleData", range -> Values.setInteger(Values.member(range, "rangeMode"), 0));
    double volts = singleValue(channel, VOLTAGE);
    m_Run.print("URDI voltage %.4f V", volts);
    m_Run.check("the URDI voltage", volts > -2.1 && volts < 2.1, "outside (-2.1, 2.1) V");
    execute(channel, "finish", null);
  }

  // A current through the clamp on SZ: its calibration takes a step of the
  // user first (the clamp closed around nothing), which the driver asks
  // for with a text of its DIT file.
  private void calibratedCurrent() {
    GDIDeviceFunction channel = createChannel("I", "SZ", CURRENT);
    execute(channel, "prepareForSingleData", range -> Values.setInteger(Values.member(range, "rangeMode"), 0));
    GDIErrorHolder holder = new GDIErrorHolder();
    GDIOperation calibrate = operation(channel, "calibrate");
    try {
      calibrate.GDICOExecute(GDICOMMTYPE.gdictSYNC, holder);
    } catch (GDIDDError error) {
      // The user's step is asked for as a warning.
    }
    m_Run.print("calibration of the clamp asks the user: \"%s\"", holder.getText());
    m_Run.check("the first calibration step", holder.getText().startsWith("CALIB_SZ_STEP"),
        "the driver asked for no step of the user");
    execute(channel, "calibrate", null);
    // The calibration leaves the channel in its basic state.
    execute(channel, "prepareForSingleData", range -> Values.setInteger(Values.member(range, "rangeMode"), 0));
    double amperes = singleValue(channel, CURRENT);
    m_Run.print("SZ current %.4f A after calibration", amperes);
  }

  // A data stream on DSO1: blocks of STREAM_VALUES values at STREAM_RATE Hz,
  // each reported as a measurement cycle to the workspace's listener.
  private void stream() {
    GDIDeviceFunction channel = createChannel("Scope", "DSO1", VOLTAGE);
    m_Run.step("create the measurement cycle of Scope",
        () -> channel.GDICOCreateComObject("measurementCycle", "measurementCycle", new GDIErrorHolder()));
    execute(channel, "opInfReport", onOff -> {
      Values.setInteger(Values.member(onOff, "memberId"), MEASUREMENT_CYCLE);
      Values.setInteger(Values.member(onOff, "on"), 1);
    });
    execute(channel, "prepareForDataStream", parameters -> {
      Values.setReal(Values.member(parameters, "sampleRate"), STREAM_RATE);
      Values.setInteger(Values.member(parameters, "sampleMode"), 0);
      GDIDataBaseType stream = Values.member(parameters, "stream");
      Values.setInteger(Values.selector(stream), 0);  // eBlockSize
      Values.setInteger(Values.member(stream, "blockSize"), STREAM_VALUES);
      // The channels measured together: this one alone.
      GDIDataBaseType hooked = Values.member(parameters, "hookedChannels");
      Values.resize(hooked, 1);
      Values.setText(Values.element(hooked, 0), "Scope");
    });
    execute(channel, "start", null);
    List<ReportCollector.Cycle> cycles = m_Run.step("receive measurement cycles", () -> {
      try {
        return m_Reports.awaitCycles("Scope", STREAM_CYCLES, 120);
      } catch (InterruptedException interrupted) {
        Thread.currentThread().interrupt();
        return List.of();
      }
    });
    execute(channel, "stop", null);
    execute(channel, "finish", null);
    m_Run.check("receive measurement cycles", cycles.size() >= STREAM_CYCLES,
        cycles.size() + " cycles reported");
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

  private GDIDataBaseType channelParameters(String name, String connector, int quantity) {
    return m_Run.step("set the create parameter of " + name, () -> {
      GDIDataBaseType parameters = m_Connection.GDICOGetCreateParameterData("Channel");
      Values.setText(Values.member(parameters, "channelName"), name);
      Values.setText(Values.member(parameters, "logicalConnector"), connector);
      Values.setInteger(Values.member(parameters, "quantity"), quantity);
      return parameters;
    });
  }

  private GDIDeviceFunction createChannel(String name, String connector, int quantity) {
    return createFunction("Channel", name, channelParameters(name, connector, quantity));
  }

  // getValue: the quantity that selects the union must be the channel's.
  private double singleValue(GDIDeviceFunction channel, int quantity) {
    GDIDataBaseType value = execute(channel, "getValue", null);
    String step = channel.GDICOGetInstanceName() + ".getValue";
    long reported = m_Run.step(step, () -> Values.integer(Values.selector(value)));
    m_Run.check(step, reported == quantity, "quantity " + reported);
    return m_Run.step(step, () -> Values.real(Values.member(value, "value")));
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
    GDIOperation operation = operation(function, name);
    if (setInput != null) {
      m_Run.step("set the input of " + step, () -> setInput.accept(operation.GDICOGetInputParameterData()));
    }
    m_Run.step(step, () -> operation.GDICOExecute(GDICOMMTYPE.gdictSYNC, new GDIErrorHolder()));
    return operation.GDICOGetOutputParameterData();
  }

  // The operation of the function, created on first use.
  private GDIOperation operation(GDIDeviceFunction function, String name) {
    String step = function.GDICOGetInstanceName() + "." + name;
    GDIOperation operation = m_Operations.get(step);
    if (operation == null) {
      operation = m_Run.step("create " + step, () -> function.GDICOCreateOperation(name, name, new GDIErrorHolder()));
      m_Operations.put(step, operation);
    }
    return operation;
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

  // Deletes a device function. An information report on its way to the
  // application holds the function a moment after a stream ended: the
  // coordinator answers COERR_OBJECTLOCKED (-1033) meanwhile, and the
  // deletion is tried again for up to ten seconds.
  private void deleteFunction(GDIDeviceFunction function) {
    final long end = System.nanoTime() + 10_000_000_000L;
    while (true) {
      try {
        m_Connection.GDICODeleteDeviceFunction(function, new GDIErrorHolder());
        return;
      } catch (GDICOError error) {
        if (error.getErrorCode() != OBJECT_LOCKED || System.nanoTime() > end) throw error;
      }
      try {
        Thread.sleep(1);
      } catch (InterruptedException interrupted) {
        Thread.currentThread().interrupt();
        return;
      }
    }
  }

  private static final int OBJECT_LOCKED = -1033;

  // Device functions, the connection, the driver and the workspace, each a
  // step, in that order; every one is tried.
  private void close() {
    for (int i = m_Functions.size() - 1; i >= 0; --i) {
      GDIDeviceFunction function = m_Functions.get(i);
      m_Run.cleanup("delete the device function " + function.GDICOGetInstanceName(),
          () -> deleteFunction(function));
    }
    m_Functions.clear();
    m_Operations.clear();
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
