package tolv22.internals.interfaces;

import tolv22.enums.GDIDATATYPE;
import tolv22.enums.GDISEQUENCETYPE;
import tolv22.interfaces.GDIDataSequence;

/** The Java peer of a coordinator GDIDataSequence. */
public class IGDIDataSequence extends IGDIDataBaseType implements GDIDataSequence {
  public IGDIDataSequence() {
  }

  public IGDIDataSequence(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public native long GDIDATAGetMaxElementNumber();

  @Override
  public native GDIDATATYPE GDIDATAGetElementType();

  @Override
  public native IGDIDataBaseType GDIDATAGetSubTypeByIndex(long index);

  @Override
  public native IGDIDataBaseType GDIDATAGetCopySubTypeByIndex(long index);

  @Override
  public native long GDIDATAGetCurrentSize();

  @Override
  public native void GDIDATASetCurrentSize(long size);

  @Override
  public native GDISEQUENCETYPE GDIDATAGetSequenceType();
}
