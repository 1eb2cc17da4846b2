package tolv22.internals.interfaces;

import tolv22.interfaces.GDIDataULong;

/** The Java peer of a coordinator GDIDataULong. */
public class IGDIDataULong extends IGDIDataBaseType implements GDIDataULong {
  public IGDIDataULong() {
  }

  public IGDIDataULong(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public native long GDIDATAGetULongValue();

  @Override
  public native void GDIDATASetULongValue(long value);

  @Override
  public native long GDIDATAGetMinValue();

  @Override
  public native long GDIDATAGetMaxValue();

  @Override
  public native long GDIDATAGetStepValue();
}
