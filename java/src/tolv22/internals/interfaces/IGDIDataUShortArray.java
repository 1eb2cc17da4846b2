package tolv22.internals.interfaces;

import tolv22.interfaces.GDIDataUShortArray;

/** The Java peer of a coordinator GDIDataUShortArray. */
public class IGDIDataUShortArray extends IGDIDataArray implements GDIDataUShortArray {
  public IGDIDataUShortArray() {
  }

  public IGDIDataUShortArray(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public native void GDIDATASetAsArray(int[] values);

  @Override
  public native int[] GDIDATAGetCopyAsArray();

  @Override
  public native String GDIDATAGetCopyAsString();

  @Override
  public native void GDIDATASetAsString(String value);
}
