package tolv22.internals.interfaces;

import tolv22.interfaces.DCDDeviceFunction;

/** The Java peer of a coordinator DCDDeviceFunction. */
public class IDCDDeviceFunction extends IDCDBaseItem implements DCDDeviceFunction {
  public IDCDDeviceFunction() {
  }

  public IDCDDeviceFunction(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public native IDCDComObjectIterator GDICOGetDCDComObjIterator();

  @Override
  public native IDCDOperationIterator GDICOGetDCDOperationIterator();
}
