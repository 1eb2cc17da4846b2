package tolv22.internals.interfaces;

import tolv22.enums.GDICOMMTYPE;
import tolv22.errors.GDIErrorHolder;
import tolv22.interfaces.GDIOperation;

/** The Java peer of a coordinator GDIOperation. */
public class IGDIOperation extends IDCDOperation implements GDIOperation {
  public IGDIOperation() {
  }

  public IGDIOperation(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public native IGDIDataBaseType GDICOGetInputParameterData();

  @Override
  public native IGDIDataBaseType GDICOGetOutputParameterData();

  @Override
  public GDICOMMTYPE GDICOExecute(GDICOMMTYPE commType, GDIErrorHolder holder) {
    return GDICOExecute(commType.ordinal(), holder);
  }

  /** The job with the communication type of the given ordinal. */
  public native GDICOMMTYPE GDICOExecute(int commType, GDIErrorHolder holder);

  @Override
  public native IGDIDeviceFunction GDIGetParentObject();

  @Override
  public native String GDICOGetInstanceName();
}
