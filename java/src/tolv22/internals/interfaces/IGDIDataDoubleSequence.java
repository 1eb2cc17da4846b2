package tolv22.internals.interfaces;

import tolv22.interfaces.GDIDataDoubleSequence;

/** The Java peer of a coordinator GDIDataDoubleSequence. */
public class IGDIDataDoubleSequence extends IGDIDataSequence implements GDIDataDoubleSequence {
  public IGDIDataDoubleSequence() {
  }

  public IGDIDataDoubleSequence(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public native void GDIDATASetAsArray(double[] values);

  @Override
  public native double[] GDIDATAGetCopyAsArray();
}
