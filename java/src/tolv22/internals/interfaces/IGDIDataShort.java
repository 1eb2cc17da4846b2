package tolv22.internals.interfaces;

import tolv22.interfaces.GDIDataShort;

/** The Java peer of a coordinator GDIDataShort. */
public class IGDIDataShort extends IGDIDataBaseType implements GDIDataShort {
  public IGDIDataShort() {
  }

  public IGDIDataShort(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public native short GDIDATAGetShortValue();

  @Override
  public native void GDIDATASetShortValue(short value);

  @Override
  public native short GDIDATAGetMinValue();

  @Override
  public native short GDIDATAGetMaxValue();

  @Override
  public native short GDIDATAGetStepValue();
}
