package tolv22.interfaces;

import tolv22.errors.GDIErrorHolder;
import tolv22.types.GDIIDENT;
import tolv22.types.GDISTAT;

/** A device connection (a virtual device). */
public interface GDIDeviceConnection extends DCDBaseItem {
  GDIIDENT GDICOVDIdentify(GDIErrorHolder holder);

  GDISTAT GDICOVDStatus(GDIErrorHolder holder);

  void GDICOCheckVDPreparation(GDIErrorHolder holder);

  void GDICOStopWorking(GDIErrorHolder holder);

  GDIDeviceFunction GDICOCreateDeviceFunction(String name, String instanceName, GDIDataBaseType createParameters, GDIErrorHolder holder);

  GDIDataBaseType GDICOGetCreateParameterData(String name);

  void GDICODeleteDeviceFunction(GDIDeviceFunction deviceFunction, GDIErrorHolder holder);

  GDIWorkSpace GDIGetParentObject();

  String GDICOGetInstanceName();
}
