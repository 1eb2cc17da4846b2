package tolv22.interfaces;

import tolv22.errors.GDIErrorHolder;

/**
 * A module of a driver's description: its described device functions and the
 * connections made from it.
 */
public interface DCDModule extends DCDBaseItem {
  DCDDevFuncIterator GDICOGetDCDDevFuncIterator();

  /** The module's connecting data, or null when it has none. */
  GDIDataBaseType GDICOGetConnectingData();

  GDIDeviceConnection GDICOCreateDeviceConnection(String instanceName, GDIDataBaseType createParameters, GDIErrorHolder holder);
}
