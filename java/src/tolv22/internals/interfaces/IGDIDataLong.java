package tolv22.internals.interfaces;

import tolv22.interfaces.GDIDataLong;

/** The Java peer of a coordinator GDIDataLong. */
public class IGDIDataLong extends IGDIDataBaseType implements GDIDataLong {
  public IGDIDataLong() {
  }

  public IGDIDataLong(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public native int GDIDATAGetLongValue();

  @Override
  public native void GDIDATASetLongValue(int value);

  @Override
  public native int GDIDATAGetMinValue();

  @Override
  public native int GDIDATAGetMaxValue();

  @Override
  public native int GDIDATAGetStepValue();
}
