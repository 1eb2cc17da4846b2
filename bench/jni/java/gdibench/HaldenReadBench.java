package gdibench;

import tolv22.enums.GDICOMMTYPE;
import tolv22.errors.GDIErrorHolder;
import tolv22.interfaces.DCDModule;
import tolv22.interfaces.DCDModuleIterator;
import tolv22.interfaces.GDIComObject;
import tolv22.interfaces.GDIDataBaseType;
import tolv22.interfaces.GDIDataCharArray;
import tolv22.interfaces.GDIDataSequence;
import tolv22.interfaces.GDIDataShort;
import tolv22.interfaces.GDIDataUChar;
import tolv22.interfaces.GDIDataStructure;
import tolv22.interfaces.GDIDeviceConnection;
import tolv22.interfaces.GDIDeviceFunction;
import tolv22.interfaces.GDIOperation;
import tolv22.interfaces.GDIWorkSpace;
import tolv22.internals.interfaces.IGDICoordinator;

/**
 * The Java side of the Halden read benchmark: a Halden channel's attribute
 * read synchronously through the binding (GDICORead) followed by reading
 * its value, made in a loop from Java, and the same loop handed to the
 * native side (nativeReads, registered by the benchmark program) with the
 * addresses of the same coordinator objects.
 */
public final class HaldenReadBench {
  private static IGDICoordinator s_Coordinator;
  private static GDIWorkSpace s_WorkSpace;
  private static GDIDeviceConnection s_Connection;
  private static GDIDeviceFunction s_Device;
  private static GDIDeviceFunction s_Channel;
  private static GDIComObject s_State;
  private static GDIDataShort s_Value;
  private static final GDIErrorHolder s_Holder = new GDIErrorHolder();

  private HaldenReadBench() {
  }

  /**
   * The driver loaded with its description, connected to the instrument on
   * USB, initialized with a logical connector on the socket, a voltage
   * channel there with the attribute read (the value's member name is the
   * attribute's).
   */
  public static void setUp(String dcdFile, String driverFile, String socket, String attribute) {
    s_Coordinator = new IGDICoordinator();
    s_WorkSpace = s_Coordinator.GDICOCreateGDIWorkSpace(30000);
    s_WorkSpace.GDICOLoadDriver(dcdFile, driverFile, "en_US", new GDIErrorHolder());
    DCDModuleIterator modules = s_WorkSpace.GDICOGetDCDModuleIterator();
    DCDModule module = modules.GDICOGetFirstItem();
    while (module != null && !"xm".equals(module.GDICOGetIdentifier())) {
      module = modules.GDICOGetNextItem();
    }
    if (module == null) {
      throw new IllegalStateException("no module xm");
    }
    // The first byte 0: the instrument on USB.
    GDIDataBaseType connecting = module.GDICOGetConnectingData();
    GDIDataBaseType mode = connecting instanceof GDIDataStructure
        ? ((GDIDataStructure) connecting).GDIDATAGetSubvalueByOrdValue(1)
        : connecting;
    ((GDIDataUChar) mode).GDIDATASetUCharValue((short) 0);
    s_Connection = module.GDICOCreateDeviceConnection("Halden", connecting, new GDIErrorHolder());
    s_Device = s_Connection.GDICOCreateDeviceFunction("Device", "Device", null, new GDIErrorHolder());
    s_Connection.GDICOCheckVDPreparation(new GDIErrorHolder());
    // One logical connector, named like its socket.
    GDIOperation init = s_Device.GDICOCreateOperation("init", "init", new GDIErrorHolder());
    GDIDataSequence connectors = (GDIDataSequence) init.GDICOGetInputParameterData();
    connectors.GDIDATASetCurrentSize(1);
    GDIDataStructure connector = (GDIDataStructure) connectors.GDIDATAGetSubTypeByIndex(0);
    text(connector, "name", socket);
    GDIDataSequence sockets = (GDIDataSequence) connector.GDIDATAGetSubvalueByName("sockets");
    sockets.GDIDATASetCurrentSize(1);
    text((GDIDataStructure) sockets.GDIDATAGetSubTypeByIndex(0), "socket", socket);
    init.GDICOExecute(GDICOMMTYPE.gdictSYNC, new GDIErrorHolder());
    GDIDataStructure parameters = (GDIDataStructure) s_Connection.GDICOGetCreateParameterData("Channel");
    text(parameters, "channelName", "U");
    text(parameters, "logicalConnector", socket);
    ((GDIDataShort) parameters.GDIDATAGetSubvalueByName("quantity")).GDIDATASetShortValue((short) 0);  // VOLTAGE
    s_Channel = s_Connection.GDICOCreateDeviceFunction("Channel", "U", parameters, new GDIErrorHolder());
    s_State = s_Channel.GDICOCreateComObject(attribute, attribute, new GDIErrorHolder());
    s_State.GDICORead(GDICOMMTYPE.gdictSYNC, s_Holder);
    s_Value = (GDIDataShort) s_State.GDICOGetOutputParameterData();
  }

  private static void text(GDIDataStructure record, String member, String text) {
    ((GDIDataCharArray) record.GDIDATAGetSubvalueByName(member)).GDIDATASetAsString(text);
  }

  /** count reads with their value from Java; the sum of the values. */
  public static long javaReads(int count) {
    long sum = 0;
    for (int i = 0; i < count; ++i) {
      s_State.GDICORead(GDICOMMTYPE.gdictSYNC, s_Holder);
      sum += s_Value.GDIDATAGetShortValue();
    }
    return sum;
  }

  /** count bare getter calls from Java; the sum of the values. */
  public static long javaGetter(int count) {
    long sum = 0;
    for (int i = 0; i < count; ++i) {
      sum += s_Value.GDIDATAGetShortValue();
    }
    return sum;
  }

  /** The same loops natively, on the objects behind the Java peers. */
  public static long nativeReads(int count) {
    return nativeReads(s_State, s_Value, count);
  }

  public static long nativeGetter(int count) {
    return nativeGetter(s_Value, count);
  }

  private static native long nativeReads(GDIComObject state, GDIDataShort value, int count);

  private static native long nativeGetter(GDIDataShort value, int count);

  /** Deletes what setUp made, in order. */
  public static void tearDown() {
    s_Connection.GDICODeleteDeviceFunction(s_Channel, new GDIErrorHolder());
    s_Connection.GDICODeleteDeviceFunction(s_Device, new GDIErrorHolder());
    s_WorkSpace.GDICODeleteDeviceConnection(s_Connection, new GDIErrorHolder());
    s_WorkSpace.GDICOUnloadDriver();
    s_Coordinator.GDICODeleteGDIWorkSpace(s_WorkSpace);
  }
}
