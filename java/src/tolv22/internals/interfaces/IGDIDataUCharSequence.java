package tolv22.internals.interfaces;

import tolv22.interfaces.GDIDataUCharSequence;

/** The Java peer of a coordinator GDIDataUCharSequence. */
public class IGDIDataUCharSequence extends IGDIDataSequence implements GDIDataUCharSequence {
  public IGDIDataUCharSequence() {
  }

  public IGDIDataUCharSequence(long nativeObjAddr) {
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
