package tolv22.internals.interfaces;

import tolv22.interfaces.GDIDataLongSequence;

/** The Java peer of a coordinator GDIDataLongSequence. */
public class IGDIDataLongSequence extends IGDIDataSequence implements GDIDataLongSequence {
  public IGDIDataLongSequence() {
  }

  public IGDIDataLongSequence(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public native void GDIDATASetAsArray(long[] values);

  @Override
  public native long[] GDIDATAGetCopyAsArray();
}
