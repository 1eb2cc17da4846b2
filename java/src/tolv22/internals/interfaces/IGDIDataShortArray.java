package tolv22.internals.interfaces;

import tolv22.interfaces.GDIDataShortArray;

/** The Java peer of a coordinator GDIDataShortArray. */
public class IGDIDataShortArray extends IGDIDataArray implements GDIDataShortArray {
  public IGDIDataShortArray() {
  }

  public IGDIDataShortArray(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public native void GDIDATASetAsArray(short[] values);

  @Override
  public native short[] GDIDATAGetCopyAsArray();

  @Override
  public native String GDIDATAGetCopyAsString();

  @Override
  public native void GDIDATASetAsString(String value);
}
