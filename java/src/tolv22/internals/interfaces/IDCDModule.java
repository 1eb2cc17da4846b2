package tolv22.internals.interfaces;

import tolv22.errors.GDIErrorHolder;
import tolv22.interfaces.DCDModule;
import tolv22.interfaces.GDIDataBaseType;

/** The Java peer of a coordinator DCDModule. */
public class IDCDModule extends IDCDBaseItem implements DCDModule {
  public IDCDModule() {
  }

  public IDCDModule(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public native IDCDDevFuncIterator GDICOGetDCDDevFuncIterator();

  @Override
  public native IGDIDataBaseType GDICOGetConnectingData();

  @Override
  public native IGDIDeviceConnection GDICOCreateDeviceConnection(String instanceName, GDIDataBaseType createParameters, GDIErrorHolder holder);
}
