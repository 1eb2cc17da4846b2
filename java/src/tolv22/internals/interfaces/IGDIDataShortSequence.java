package tolv22.internals.interfaces;

import tolv22.interfaces.GDIDataShortSequence;

/** The Java peer of a coordinator GDIDataShortSequence. */
public class IGDIDataShortSequence extends IGDIDataSequence implements GDIDataShortSequence {
  public IGDIDataShortSequence() {
  }

  public IGDIDataShortSequence(long nativeObjAddr) {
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
