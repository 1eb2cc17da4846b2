package tolv22.internals.interfaces;

import tolv22.interfaces.GDIDataUShortSequence;

/** The Java peer of a coordinator GDIDataUShortSequence. */
public class IGDIDataUShortSequence extends IGDIDataSequence implements GDIDataUShortSequence {
  public IGDIDataUShortSequence() {
  }

  public IGDIDataUShortSequence(long nativeObjAddr) {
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
