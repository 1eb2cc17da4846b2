package tolv22.internals.interfaces;

import tolv22.enums.ACCEPTOCCURED;
import tolv22.enums.GDICOMMTYPE;
import tolv22.enums.INFREPORTOCCURED;
import tolv22.errors.GDIErrorHolder;
import tolv22.interfaces.GDIComObject;

/** The Java peer of a coordinator GDIComObject. */
public class IGDIComObject extends IDCDComObject implements GDIComObject {
  public IGDIComObject() {
  }

  public IGDIComObject(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public native IGDIDataBaseType GDICOGetInputParameterData();

  @Override
  public native IGDIDataBaseType GDICOGetOutputParameterData();

  @Override
  public GDICOMMTYPE GDICOWrite(GDICOMMTYPE commType, GDIErrorHolder holder) {
    return GDICOWrite(commType.ordinal(), holder);
  }

  /** The job with the communication type of the given ordinal. */
  public native GDICOMMTYPE GDICOWrite(int commType, GDIErrorHolder holder);

  @Override
  public GDICOMMTYPE GDICORead(GDICOMMTYPE commType, GDIErrorHolder holder) {
    return GDICORead(commType.ordinal(), holder);
  }

  /** The job with the communication type of the given ordinal. */
  public native GDICOMMTYPE GDICORead(int commType, GDIErrorHolder holder);

  @Override
  public native ACCEPTOCCURED GDICOAcceptOccured();

  @Override
  public native INFREPORTOCCURED GDICOInfReportOccured();

  @Override
  public native IGDIDeviceFunction GDIGetParentObject();

  @Override
  public native String GDICOGetInstanceName();
}
