package tolv22.internals.interfaces;

import tolv22.interfaces.GDIDataULongSequence;

/** The Java peer of a coordinator GDIDataULongSequence. */
public class IGDIDataULongSequence extends IGDIDataSequence implements GDIDataULongSequence {
  public IGDIDataULongSequence() {
  }

  public IGDIDataULongSequence(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public native void GDIDATASetAsArray(long[] values);

  @Override
  public native long[] GDIDATAGetCopyAsArray();
}
