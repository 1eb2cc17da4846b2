package tolv22.interfaces;

import tolv22.errors.GDIErrorHolder;
import tolv22.types.GDIDDReturn;
import tolv22.types.GDIIDENT;

/**
 * A workspace: one loaded driver with its modules, connections and device
 * functions.
 */
public interface GDIWorkSpace extends DCDBaseItem {
  void GDICOLoadDriver(String dcdFile, String driverFile, String language, GDIErrorHolder holder);

  void GDICOUnloadDriver();

  GDIDeviceFunction GDICOGetDevFuncByName(String instanceName);

  GDIDevFuncIterator GDICOGetDevFuncIterator();

  GDIDeviceConnectionIterator GDICOGetDeviceConnectionIterator();

  DCDModuleIterator GDICOGetDCDModuleIterator();

  GDIIDENT GDICODriverIdentify(GDIErrorHolder holder);

  void GDICODeleteDeviceConnection(GDIDeviceConnection connection, GDIErrorHolder holder);

  void GDICOExtendWorkspace(String macroFile, GDIErrorHolder holder);

  GDIDDReturn GDICOGetGDIError(short qual, short grade, short code, char[] parameter);

  void GDICOPrepareInstances(String macroFile, GDIErrorHolder holder);

  /** Receives the completions, reports, accepts and exceptions of the workspace; null for none. */
  void setListener(GDIWorkSpaceListener listener);
}
