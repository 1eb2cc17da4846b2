package tolv22.internals.interfaces;

import tolv22.errors.GDIErrorHolder;
import tolv22.interfaces.GDIDataBaseType;
import tolv22.interfaces.GDIDeviceConnection;
import tolv22.interfaces.GDIDeviceFunction;
import tolv22.types.GDIIDENT;
import tolv22.types.GDISTAT;

/** The Java peer of a coordinator GDIDeviceConnection. */
public class IGDIDeviceConnection extends IDCDBaseItem implements GDIDeviceConnection {
  public IGDIDeviceConnection() {
  }

  public IGDIDeviceConnection(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public native GDIIDENT GDICOVDIdentify(GDIErrorHolder holder);

  @Override
  public native GDISTAT GDICOVDStatus(GDIErrorHolder holder);

  @Override
  public native void GDICOCheckVDPreparation(GDIErrorHolder holder);

  @Override
  public native void GDICOStopWorking(GDIErrorHolder holder);

  @Override
  public native IGDIDeviceFunction GDICOCreateDeviceFunction(String name, String instanceName, GDIDataBaseType createParameters, GDIErrorHolder holder);

  @Override
  public native IGDIDataBaseType GDICOGetCreateParameterData(String name);

  @Override
  public native void GDICODeleteDeviceFunction(GDIDeviceFunction deviceFunction, GDIErrorHolder holder);

  @Override
  public native IGDIWorkSpace GDIGetParentObject();

  @Override
  public native String GDICOGetInstanceName();
}
