package tolv22.internals.interfaces;

import tolv22.interfaces.GDIDataCharSequence;

/** The Java peer of a coordinator GDIDataCharSequence. */
public class IGDIDataCharSequence extends IGDIDataSequence implements GDIDataCharSequence {
  public IGDIDataCharSequence() {
  }

  public IGDIDataCharSequence(long nativeObjAddr) {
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
