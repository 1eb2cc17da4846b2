package tolv22.internals.interfaces;

import tolv22.interfaces.GDIDataFloat;

/** The Java peer of a coordinator GDIDataFloat. */
public class IGDIDataFloat extends IGDIDataBaseType implements GDIDataFloat {
  public IGDIDataFloat() {
  }

  public IGDIDataFloat(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public native float GDIDATAGetFloatValue();

  @Override
  public native void GDIDATASetFloatValue(float value);

  @Override
  public native float GDIDATAGetMinValue();

  @Override
  public native float GDIDATAGetMaxValue();

  @Override
  public native float GDIDATAGetStepValue();
}
