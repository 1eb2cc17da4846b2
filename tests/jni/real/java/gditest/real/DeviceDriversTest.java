package gditest.real;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import tolv22.errors.GDICOError;
import tolv22.errors.GDIDDError;
import tolv22.errors.GDIErrorHolder;
import tolv22.interfaces.DCDModule;
import tolv22.interfaces.DCDModuleIterator;
import tolv22.interfaces.GDIDataBaseType;
import tolv22.interfaces.GDIDataUCharArray;
import tolv22.interfaces.GDIDeviceConnection;
import tolv22.interfaces.GDIDeviceFunction;
import tolv22.interfaces.GDIWorkSpace;
import tolv22.internals.interfaces.IGDICoordinator;
import tolv22.types.GDIDDReturn;
import tolv22.types.GDIIDENT;
import workshop.ReportCollector;
import workshop.StepRun;
import workshop.Values;
import workshop.XmDevice;

/**
 * The three device drivers from Java on the real coordinator, each against
 * its simulator: a voltage measurement on the TessinA tester behind a
 * serial line, a single value, a short data stream and a refused channel
 * on the Morvik module over loopback TCP, and the Halden driver's refusal
 * of a voltage channel on its clamp socket, whose error reaches Java with
 * the record's numbers and text.
 */
class DeviceDriversTest {
  private final ReportCollector m_Reports = new ReportCollector();
  private IGDICoordinator m_Coordinator;
  private GDIWorkSpace m_WorkSpace;
  private GDIDeviceConnection m_Connection;
  private StepRun m_Run;
  private XmDevice m_Device;

  /** The workspace with the driver loaded and a connection of its module on the connecting data that set makes. */
  private GDIDeviceConnection connect(String device, String dcd, String driver, String module,
                                      java.util.function.Consumer<GDIDataBaseType> set) {
    m_Run = new StepRun(device);
    m_Coordinator = new IGDICoordinator();
    m_WorkSpace = m_Coordinator.GDICOCreateGDIWorkSpace(30000);
    m_WorkSpace.setListener(m_Reports);
    m_WorkSpace.GDICOLoadDriver(System.getProperty(dcd), System.getProperty(driver), "en_US", new GDIErrorHolder());
    DCDModule found = null;
    DCDModuleIterator modules = m_WorkSpace.GDICOGetDCDModuleIterator();
    for (DCDModule item = modules.GDICOGetFirstItem(); item != null; item = modules.GDICOGetNextItem()) {
      if (module.equals(item.GDICOGetIdentifier())) {
        found = item;
      }
    }
    GDIDataBaseType data = found.GDICOGetConnectingData();
    set.accept(data);
    m_Connection = found.GDICOCreateDeviceConnection(device, data, new GDIErrorHolder());
    m_Device = new XmDevice(m_Run, m_Connection, m_Reports);
    return m_Connection;
  }

  @AfterEach
  void close() {
    if (m_Device != null) {
      m_Device.close();
    }
    if (m_Connection != null) {
      m_WorkSpace.GDICODeleteDeviceConnection(m_Connection, new GDIErrorHolder());
    }
    if (m_WorkSpace != null) {
      m_WorkSpace.GDICOUnloadDriver();
      m_Coordinator.GDICODeleteGDIWorkSpace(m_WorkSpace);
    }
    assertFalse(m_Run != null && m_Run.failed(), () -> "failed step " + m_Run.failedStep());
    assertEquals(List.of(), m_Reports.troubles());
  }

  // The tester on the pseudo-terminal that the serial port GDI_COM<n>
  // names, the user working it on the simulator's control socket: probes
  // on 230.5 V and the button pressed while it measures.
  @Test
  void aVoltageMeasurementOnTheTessinATester(@TempDir Path folder) throws IOException {
    Path control = folder.resolve("control");
    int port = Integer.getInteger("gditest.tessina.port");
    try (DeviceSimulator tester = DeviceSimulator.start(List.of(System.getProperty("gditest.tessina.sim")),
        Map.of("GDI_SIM_CONTROL", control.toString()))) {
      Path serialPort = Path.of(System.getenv("GDI_COM" + port));
      Files.deleteIfExists(serialPort);
      Files.createSymbolicLink(serialPort, Path.of(tester.firstLine()));
      connect("TessinA", "gditest.tessina.dcd", "gditest.tessina.driver", "HVMT",
          data -> Values.setInteger(data, port));
      GDIIDENT ident = m_Connection.GDICOVDIdentify(new GDIErrorHolder());
      assertEquals("zuv_tessina_devdrv.HVMT", ident.getDriverName());
      GDIDeviceFunction device = m_Device.createFunction("Device", "tester", null);
      m_Connection.GDICOCheckVDPreparation(new GDIErrorHolder());
      for (String operation : new String[] {"connect", "prepareVoltageMeasurement", "startMeasurement"}) {
        assertEquals(0, lastError(m_Device.execute(device, operation, null)), operation);
      }
      assertEquals("ok", DeviceSimulator.request(control, "value 230.5"));
      assertEquals("ok", DeviceSimulator.request(control, "button press"));
      assertEquals(0, lastError(m_Device.execute(device, "waitForButtonPress", timeout -> Values.setInteger(timeout,
          10000))));
      GDIDataBaseType measured = m_Device.execute(device, "getVoltageMeasurementResult", null);
      assertEquals(0, lastError(measured));
      assertEquals(230.5, Values.real(Values.member(measured, "dMeasurementValue")));
      assertEquals("ok", DeviceSimulator.request(control, "button release"));
      for (String operation : new String[] {"finishCurrentMode", "disconnect"}) {
        assertEquals(0, lastError(m_Device.execute(device, operation, null)), operation);
      }
    }
  }

  // eLastError of the state record that opens every result of the tester
  // (or is the result).
  private static long lastError(GDIDataBaseType result) {
    try {
      return Values.integer(Values.member(result, "eLastError"));
    } catch (GDICOError noSuchMember) {
      return Values.integer(Values.member(Values.member(result, "tDeviceState"), "eLastError"));
    }
  }

  // The module on 127.0.0.1 at the port the simulator names: a probe on
  // URDI on a circuit of 1.25 V (range code 1), a probe on DSO1 whose
  // signal the module's scope sends after each start of a stream: 5
  // packets of 100 values stepping through -8 V, 0 V and 8 V.
  @Test
  void aSingleValueAStreamAndARefusedChannelOfTheMorvikModule() throws IOException {
    try (DeviceSimulator module = DeviceSimulator.start(List.of(System.getProperty("gditest.morvik.sim"),
        "--sensor-word", "18=1", "--dmm", "1.25", "--range-in-use", "1", "--sensor-word", "7=1", "--scope-packets",
        "5", "--scope-count", "100", "--scope-range", "4", "--scope-raw", "1024,2048,3072"), Map.of())) {
      int port = Integer.parseInt(module.firstLine());
      connect("Morvik", "gditest.morvik.dcd", "gditest.morvik.driver", "xm", data -> {
        ((GDIDataUCharArray) Values.member(data, "ucIpAddress")).GDIDATASetAsArray(new short[] {127, 0, 0, 1});
        Values.setInteger(Values.member(data, "usPort"), port);
      });
      m_Device.initialize("URDI", "DSO1");

      GDIErrorHolder holder = new GDIErrorHolder();
      GDIDataBaseType parameters = m_Device.channelParameters("k1", "KV", XmDevice.VOLTAGE);
      GDIDDError refused = assertThrows(GDIDDError.class,
          () -> m_Connection.GDICOCreateDeviceFunction("Channel", "k1", parameters, holder));
      assertSame(holder, refused);
      assertEquals(List.of(-1008, 4, 5100, 4), List.of((int) refused.getErrorCode(), refused.getQual(),
          refused.getGrade(), refused.getCode()));
      assertTrue(refused.getText().matches("LOGICAL_NAME +Der logische Verbindungsname KV existiert nicht\\."),
          refused.getText());

      GDIDeviceFunction voltage = m_Device.createChannel("u1", "URDI", XmDevice.VOLTAGE);
      m_Device.prepareForSingleData(voltage);
      assertEquals(1.25, m_Device.singleValue(voltage, XmDevice.VOLTAGE), 1e-9);
      m_Device.execute(voltage, "finish", null);

      GDIDeviceFunction scope = m_Device.createChannel("scope", "DSO1", XmDevice.VOLTAGE);
      List<ReportCollector.Cycle> cycles = m_Device.stream(scope, 1000.0, 100, 5);
      List<Long> sequenceNumbers = new ArrayList<>();
      for (ReportCollector.Cycle cycle : cycles) {
        sequenceNumbers.add(cycle.sequenceNumber);
        assertEquals(100, cycle.count);
        assertEquals(-8.0, cycle.minimum, 1e-9);
        assertEquals(8.0, cycle.maximum, 1e-9);
      }
      assertEquals(List.of(1L, 2L, 3L, 4L, 5L), sequenceNumbers);
    }
  }

  // The instrument on USB (the simulated one GDI_USB_BACKEND plugs into the
  // platform adapter): its clamp socket SZ measures current only, and the
  // driver refuses a voltage channel there with its own error. Java sees
  // the coordinator's result -1008 and the driver's record: the return
  // code of the driver's call, qualifier, grade, code and the DIT text; in
  // the holder passed, which is thrown itself, or in a new GDIDDError
  // without one. The same triple turned into its text by the workspace
  // gives a GDIDDReturn of the same record.
  @Test
  void theHaldenDriversRefusalReachesJavaWithItsRecord() {
    connect("Halden", "gditest.halden.dcd", "gditest.halden.driver", "xm",
        data -> Values.setInteger(Values.first(data), 0));
    m_Device.initialize("URDI", "DSO1", "SZ");
    GDIErrorHolder holder = new GDIErrorHolder();
    GDIDDError withHolder = assertThrows(GDIDDError.class, () -> m_Connection.GDICOCreateDeviceFunction("Channel",
        "Uclamp", m_Device.channelParameters("Uclamp", "SZ", XmDevice.VOLTAGE), holder));
    assertSame(holder, withHolder);
    GDIDDError withoutHolder = assertThrows(GDIDDError.class, () -> m_Connection.GDICOCreateDeviceFunction("Channel",
        "Uclamp", m_Device.channelParameters("Uclamp", "SZ", XmDevice.VOLTAGE), null));
    for (GDIDDError refused : new GDIDDError[] {withHolder, withoutHolder}) {
      assertEquals(-1008, refused.getErrorCode());
      assertArrayEquals(new int[] {-1, 4, 5200, 3},
          new int[] {refused.getReturncode(), refused.getQual(), refused.getGrade(), refused.getCode()});
      assertTrue(refused.getText().matches(
          "PHYS_UNIT +Die angeforderte physikalische Einheit kann nicht eingestellt werden\\."), refused.getText());
      assertEquals(refused.getText(), refused.getMessage());
    }
    GDIDDReturn described = m_WorkSpace.GDICOGetGDIError((short) 4, (short) 5200, (short) 3, new char[0]);
    assertArrayEquals(new int[] {-1, 4, 5200, 3},
        new int[] {described.getReturncode(), described.getQual(), described.getGrade(), described.getCode()});
    assertEquals(withHolder.getText(), described.getText());
  }
}
