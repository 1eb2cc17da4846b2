package tolv22.internals.interfaces;

import tolv22.interfaces.GDIDataChar;

/** The Java peer of a coordinator GDIDataChar. */
public class IGDIDataChar extends IGDIDataBaseType implements GDIDataChar {
  public IGDIDataChar() {
  }

  public IGDIDataChar(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public native char GDIDATAGetCharValue();

  @Override
  public native void GDIDATASetCharValue(char value);

  @Override
  public native char GDIDATAGetMinValue();

  @Override
  public native char GDIDATAGetMaxValue();

  @Override
  public native char GDIDATAGetStepValue();
}
