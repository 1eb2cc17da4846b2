package tolv22.internals.interfaces;

import tolv22.interfaces.GDIDataBooleanArray;

/** The Java peer of a coordinator GDIDataBooleanArray. */
public class IGDIDataBooleanArray extends IGDIDataArray implements GDIDataBooleanArray {
  public IGDIDataBooleanArray() {
  }

  public IGDIDataBooleanArray(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public native void GDIDATASetAsArray(boolean[] values);

  @Override
  public native boolean[] GDIDATAGetCopyAsArray();
}
