package workshop;

import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.function.Consumer;
import tolv22.enums.GDICOMMTYPE;
import tolv22.errors.GDICOError;
import tolv22.errors.GDIErrorHolder;
import tolv22.interfaces.GDIDataBaseType;
import tolv22.interfaces.GDIDeviceConnection;
import tolv22.interfaces.GDIDeviceFunction;
import tolv22.interfaces.GDIOperation;

/**
 * A connection of an xm virtual device (the Halden instrument, the Morvik
 * module) driven through the coordinator's Java binding: its device object
 * and init, channels on logical connectors, single values and data
 * streams, each call a step of the run. The device functions made here
 * are deleted by {@link #close}.
 */
public final class XmDevice {
  /** Physical quantities of a channel. */
  public static final int VOLTAGE = 0;
  public static final int CURRENT = 1;
  // The member id of a channel's measurementCycle attribute.
  private static final int MEASUREMENT_CYCLE = 11;
  private static final int OBJECT_LOCKED = -1033;

  private final StepRun m_Run;
  private final GDIDeviceConnection m_Connection;
  private final ReportCollector m_Reports;
  private final List<GDIDeviceFunction> m_Functions = new ArrayList<>();
  // The operations made, by "<function>.<operation>".
  private final Map<String, GDIOperation> m_Operations = new HashMap<>();

  public XmDevice(StepRun run, GDIDeviceConnection connection, ReportCollector reports) {
    m_Run = run;
    m_Connection = connection;
    m_Reports = reports;
  }

  /**
   * The device object, the virtual device at work, and init with one
   * logical connector on each named socket, named by its socket. The
   * drivers take the connectors in one of two forms: by socket names
   * (Morvik) or as the device hands them out, with sockets (Halden).
   */
  public void initialize(String... connectors) {
    GDIDeviceFunction deviceObject = createFunction("Device", "Device", null);
    m_Run.perform("start working", record -> m_Connection.GDICOCheckVDPreparation(record));
    execute(deviceObject, "init", definitions -> {
      Values.resize(definitions, connectors.length);
      for (int i = 0; i < connectors.length; ++i) {
        GDIDataBaseType connector = Values.element(definitions, i);
        if (Values.has(connector, "socketNames")) {
          Values.setText(Values.member(connector, "logicalName"), connectors[i]);
          GDIDataBaseType sockets = Values.member(connector, "socketNames");
          Values.resize(sockets, 1);
          Values.setText(Values.element(sockets, 0), connectors[i]);
        } else {
          Values.setText(Values.member(connector, "name"), connectors[i]);
          GDIDataBaseType sockets = Values.member(connector, "sockets");
          Values.resize(sockets, 1);
          Values.setText(Values.member(Values.element(sockets, 0), "socket"), connectors[i]);
        }
      }
    });
    m_Run.print("device ready with the logical connectors %s", String.join(", ", connectors));
  }

  /** The create parameters of a channel of the quantity on the logical connector. */
  public GDIDataBaseType channelParameters(String name, String connector, int quantity) {
    return m_Run.step("set the create parameter of " + name, () -> {
      GDIDataBaseType parameters = m_Connection.GDICOGetCreateParameterData("Channel");
      Values.setText(Values.member(parameters, "channelName"), name);
      Values.setText(Values.member(parameters, "logicalConnector"), connector);
      Values.setInteger(Values.member(parameters, "quantity"), quantity);
      return parameters;
    });
  }

  public GDIDeviceFunction createChannel(String name, String connector, int quantity) {
    return createFunction("Channel", name, channelParameters(name, connector, quantity));
  }

  /** A device function that close() deletes. */
  public GDIDeviceFunction createFunction(String type, String instanceName, GDIDataBaseType createParameters) {
    GDIDeviceFunction function = m_Run.step("create the device function " + instanceName,
        record -> m_Connection.GDICOCreateDeviceFunction(type, instanceName, createParameters, record));
    adopt(function);
    return function;
  }

  /** A device function made elsewhere that close() deletes too. */
  public void adopt(GDIDeviceFunction function) {
    m_Functions.add(function);
  }

  /** Single values ranged automatically. */
  public void prepareForSingleData(GDIDeviceFunction channel) {
    execute(channel, "prepareForSingleData", range -> Values.setInteger(Values.member(range, "rangeMode"), 0));
  }

  /** getValue: the quantity that selects the value's union must be the channel's. */
  public double singleValue(GDIDeviceFunction channel, int quantity) {
    GDIDataBaseType value = execute(channel, "getValue", null);
    String step = channel.GDICOGetInstanceName() + ".getValue";
    long reported = m_Run.step(step, () -> Values.integer(Values.selector(value)));
    m_Run.check(step, reported == quantity, "quantity " + reported);
    return m_Run.step(step, () -> Values.real(Values.member(value, "value")));
  }

  /**
   * A data stream of the channel: blocks of `values` values at `rate` Hz,
   * each reported as a measurement cycle to the workspace's listener, until
   * `cycles` arrived (at most two minutes); stopped and finished after.
   */
  public List<ReportCollector.Cycle> stream(GDIDeviceFunction channel, double rate, int values, int cycles) {
    String name = channel.GDICOGetInstanceName();
    m_Run.step("create the measurement cycle of " + name,
        record -> channel.GDICOCreateComObject("measurementCycle", "measurementCycle", record));
    execute(channel, "opInfReport", onOff -> {
      Values.setInteger(Values.member(onOff, "memberId"), MEASUREMENT_CYCLE);
      Values.setInteger(Values.member(onOff, "on"), 1);
    });
    execute(channel, "prepareForDataStream", parameters -> {
      Values.setReal(Values.member(parameters, "sampleRate"), rate);
      Values.setInteger(Values.member(parameters, "sampleMode"), 0);
      GDIDataBaseType stream = Values.member(parameters, "stream");
      Values.setInteger(Values.selector(stream), 0);  // eBlockSize
      Values.setInteger(Values.member(stream, "blockSize"), values);
      // The channels measured together: this one alone.
      GDIDataBaseType hooked = Values.member(parameters, "hookedChannels");
      Values.resize(hooked, 1);
      Values.setText(Values.element(hooked, 0), name);
    });
    execute(channel, "start", null);
    List<ReportCollector.Cycle> received = m_Run.step("receive measurement cycles", () -> {
      try {
        return m_Reports.awaitCycles(name, cycles, 120);
      } catch (InterruptedException interrupted) {
        Thread.currentThread().interrupt();
        return List.of();
      }
    });
    execute(channel, "stop", null);
    execute(channel, "finish", null);
    m_Run.check("receive measurement cycles", received.size() >= cycles, received.size() + " cycles reported");
    return received;
  }

  /** Creates the operation, sets its input (when given) and executes it synchronously; its output. */
  public GDIDataBaseType execute(GDIDeviceFunction function, String name, Consumer<GDIDataBaseType> setInput) {
    String step = function.GDICOGetInstanceName() + "." + name;
    GDIOperation operation = operation(function, name);
    if (setInput != null) {
      m_Run.step("set the input of " + step, () -> setInput.accept(operation.GDICOGetInputParameterData()));
    }
    m_Run.step(step, record -> operation.GDICOExecute(GDICOMMTYPE.gdictSYNC, record));
    return operation.GDICOGetOutputParameterData();
  }

  /** The operation of the function, created on first use. */
  public GDIOperation operation(GDIDeviceFunction function, String name) {
    String step = function.GDICOGetInstanceName() + "." + name;
    GDIOperation operation = m_Operations.get(step);
    if (operation == null) {
      operation = m_Run.step("create " + step, record -> function.GDICOCreateOperation(name, name, record));
      m_Operations.put(step, operation);
    }
    return operation;
  }

  /** Deletes the device functions, the last made first; each is a step of its own. */
  public void close() {
    for (int i = m_Functions.size() - 1; i >= 0; --i) {
      GDIDeviceFunction function = m_Functions.get(i);
      m_Run.cleanup("delete the device function " + function.GDICOGetInstanceName(),
          record -> deleteFunction(function, record));
    }
    m_Functions.clear();
    m_Operations.clear();
  }

  // An information report on its way to the application holds the function
  // a moment after a stream ended: the coordinator answers
  // COERR_OBJECTLOCKED (-1033) meanwhile, and the deletion is tried again
  // for up to ten seconds.
  private void deleteFunction(GDIDeviceFunction function, GDIErrorHolder record) {
    final long end = System.nanoTime() + 10_000_000_000L;
    while (true) {
      try {
        m_Connection.GDICODeleteDeviceFunction(function, record);
        return;
      } catch (GDICOError error) {
        if (error.getErrorCode() != OBJECT_LOCKED || System.nanoTime() > end) {
          throw error;
        }
      }
      try {
        Thread.sleep(1);
      } catch (InterruptedException interrupted) {
        Thread.currentThread().interrupt();
        return;
      }
    }
  }
}
