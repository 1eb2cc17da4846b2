package tolv22.internals.interfaces;

import tolv22.interfaces.GDIDataUShort;

/** The Java peer of a coordinator GDIDataUShort. */
public class IGDIDataUShort extends IGDIDataBaseType implements GDIDataUShort {
  public IGDIDataUShort() {
  }

  public IGDIDataUShort(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public native int GDIDATAGetUShortValue();

  @Override
  public native void GDIDATASetUShortValue(int value);

  @Override
  public native int GDIDATAGetMinValue();

  @Override
  public native int GDIDATAGetMaxValue();

  @Override
  public native int GDIDATAGetStepValue();
}
