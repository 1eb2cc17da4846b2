package tolv22.internals.interfaces;

import tolv22.interfaces.GDIDataBooleanSequence;

/** The Java peer of a coordinator GDIDataBooleanSequence. */
public class IGDIDataBooleanSequence extends IGDIDataSequence implements GDIDataBooleanSequence {
  public IGDIDataBooleanSequence() {
  }

  public IGDIDataBooleanSequence(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public native void GDIDATASetAsArray(boolean[] values);

  @Override
  public native boolean[] GDIDATAGetCopyAsArray();
}
