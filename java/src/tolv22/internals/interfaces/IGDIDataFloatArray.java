package tolv22.internals.interfaces;

import tolv22.interfaces.GDIDataFloatArray;

/** The Java peer of a coordinator GDIDataFloatArray. */
public class IGDIDataFloatArray extends IGDIDataArray implements GDIDataFloatArray {
  public IGDIDataFloatArray() {
  }

  public IGDIDataFloatArray(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public native void GDIDATASetAsArray(float[] values);

  @Override
  public native float[] GDIDATAGetCopyAsArray();
}
