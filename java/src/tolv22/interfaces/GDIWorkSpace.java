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

  /** Runs a further macro file; its data keeps the alignment the workspace was prepared with. */
  void GDICOExtendWorkspace(String macroFile, GDIErrorHolder holder);

  GDIDDReturn GDICOGetGDIError(short qual, short grade, short code, char[] parameter);

  /** Runs a macro file that loads the driver; its data blocks are byte-packed (alignment 1). */
  void GDICOPrepareInstances(String macroFile, GDIErrorHolder holder);

  /** Receives the completions, reports, accepts and exceptions of the workspace; null for none. */
  void setListener(GDIWorkSpaceListener listener);
}
