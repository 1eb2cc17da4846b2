package tolv22.internals.interfaces;

import tolv22.interfaces.GDIDataCharArray;

/** The Java peer of a coordinator GDIDataCharArray. */
public class IGDIDataCharArray extends IGDIDataArray implements GDIDataCharArray {
  public IGDIDataCharArray() {
  }

  public IGDIDataCharArray(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public native void GDIDATASetAsArray(char[] values);

  @Override
  public native char[] GDIDATAGetCopyAsArray();

  @Override
  public native String GDIDATAGetCopyAsString();

  @Override
  public native void GDIDATASetAsString(String value);
}
