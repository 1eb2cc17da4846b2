package tolv22.internals.interfaces;

import tolv22.interfaces.GDIDataDoubleArray;

/** The Java peer of a coordinator GDIDataDoubleArray. */
public class IGDIDataDoubleArray extends IGDIDataArray implements GDIDataDoubleArray {
  public IGDIDataDoubleArray() {
  }

  public IGDIDataDoubleArray(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public native void GDIDATASetAsArray(double[] values);

  @Override
  public native double[] GDIDATAGetCopyAsArray();
}
