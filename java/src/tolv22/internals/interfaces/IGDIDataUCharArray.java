package tolv22.internals.interfaces;

import tolv22.interfaces.GDIDataUCharArray;

/** The Java peer of a coordinator GDIDataUCharArray. */
public class IGDIDataUCharArray extends IGDIDataArray implements GDIDataUCharArray {
  public IGDIDataUCharArray() {
  }

  public IGDIDataUCharArray(long nativeObjAddr) {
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
