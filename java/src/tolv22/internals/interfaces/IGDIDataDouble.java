package tolv22.internals.interfaces;

import tolv22.interfaces.GDIDataDouble;

/** The Java peer of a coordinator GDIDataDouble. */
public class IGDIDataDouble extends IGDIDataBaseType implements GDIDataDouble {
  public IGDIDataDouble() {
  }

  public IGDIDataDouble(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public native double GDIDATAGetDoubleValue();

  @Override
  public native void GDIDATASetDoubleValue(double value);

  @Override
  public native double GDIDATAGetMinValue();

  @Override
  public native double GDIDATAGetMaxValue();

  @Override
  public native double GDIDATAGetStepValue();
}
