package tolv22.internals.interfaces;

import tolv22.interfaces.GDIDataULongArray;

/** The Java peer of a coordinator GDIDataULongArray. */
public class IGDIDataULongArray extends IGDIDataArray implements GDIDataULongArray {
  public IGDIDataULongArray() {
  }

  public IGDIDataULongArray(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public native void GDIDATASetAsArray(long[] values);

  @Override
  public native long[] GDIDATAGetCopyAsArray();
}
