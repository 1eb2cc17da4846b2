package tolv22.internals.interfaces;

import tolv22.errors.GDIErrorHolder;
import tolv22.interfaces.GDIDeviceFunction;

/** The Java peer of a coordinator GDIDeviceFunction. */
public class IGDIDeviceFunction extends IDCDDeviceFunction implements GDIDeviceFunction {
  public IGDIDeviceFunction() {
  }

  public IGDIDeviceFunction(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public IGDIComObject GDICOCreateComObject(String name, String instanceName, GDIErrorHolder holder) {
    return IGDICOCreateComObject(name, instanceName, holder);
  }

  public native IGDIComObject IGDICOCreateComObject(String name, String instanceName, GDIErrorHolder holder);

  @Override
  public IGDIOperation GDICOCreateOperation(String name, String instanceName, GDIErrorHolder holder) {
    return IGDICOCreateOperation(name, instanceName, holder);
  }

  public native IGDIOperation IGDICOCreateOperation(String name, String instanceName, GDIErrorHolder holder);

  @Override
  public native IGDIComObject GDICOGetComObjectByName(String instanceName);

  @Override
  public native IGDIComObjectIterator GDICOGetComObjectIterator();

  @Override
  public native IGDIOperation GDICOGetOperationByName(String instanceName);

  @Override
  public native IGDIOperationIterator GDICOGetOperationIterator();

  @Override
  public native IGDIDeviceConnection GDIGetParentObject();

  @Override
  public native String GDICOGetInstanceName();
}
