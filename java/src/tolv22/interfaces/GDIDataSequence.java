package tolv22.interfaces;

import tolv22.enums.GDIDATATYPE;
import tolv22.enums.GDISEQUENCETYPE;

/** A sequence value: a current number of elements, bounded or unbounded. */
public interface GDIDataSequence extends GDIDataBaseType {
  long GDIDATAGetMaxElementNumber();

  GDIDATATYPE GDIDATAGetElementType();

  GDIDataBaseType GDIDATAGetSubTypeByIndex(long index);

  GDIDataBaseType GDIDATAGetCopySubTypeByIndex(long index);

  long GDIDATAGetCurrentSize();

  void GDIDATASetCurrentSize(long size);

  GDISEQUENCETYPE GDIDATAGetSequenceType();
}
