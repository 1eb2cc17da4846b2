package tolv22.internals.interfaces;

import tolv22.interfaces.GDIDataLongArray;

/** The Java peer of a coordinator GDIDataLongArray. */
public class IGDIDataLongArray extends IGDIDataArray implements GDIDataLongArray {
  public IGDIDataLongArray() {
  }

  public IGDIDataLongArray(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public native void GDIDATASetAsArray(long[] values);

  @Override
  public native long[] GDIDATAGetCopyAsArray();
}
