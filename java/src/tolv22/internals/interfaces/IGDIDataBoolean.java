package tolv22.internals.interfaces;

import tolv22.interfaces.GDIDataBoolean;

/** The Java peer of a coordinator GDIDataBoolean. */
public class IGDIDataBoolean extends IGDIDataBaseType implements GDIDataBoolean {
  public IGDIDataBoolean() {
  }

  public IGDIDataBoolean(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public native boolean GDIDATAGetBooleanValue();

  @Override
  public native void GDIDATASetBooleanValue(boolean value);
}
