package tolv22.internals.interfaces;

import tolv22.interfaces.GDIDataFloatSequence;

/** The Java peer of a coordinator GDIDataFloatSequence. */
public class IGDIDataFloatSequence extends IGDIDataSequence implements GDIDataFloatSequence {
  public IGDIDataFloatSequence() {
  }

  public IGDIDataFloatSequence(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public native void GDIDATASetAsArray(float[] values);

  @Override
  public native float[] GDIDATAGetCopyAsArray();
}
