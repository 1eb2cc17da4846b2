package tolv22.internals.interfaces;

import tolv22.interfaces.GDIDataUChar;

/** The Java peer of a coordinator GDIDataUChar. */
public class IGDIDataUChar extends IGDIDataBaseType implements GDIDataUChar {
  public IGDIDataUChar() {
  }

  public IGDIDataUChar(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public native short GDIDATAGetUCharValue();

  @Override
  public native void GDIDATASetUCharValue(short value);

  @Override
  public native short GDIDATAGetMinValue();

  @Override
  public native short GDIDATAGetMaxValue();

  @Override
  public native short GDIDATAGetStepValue();
}
