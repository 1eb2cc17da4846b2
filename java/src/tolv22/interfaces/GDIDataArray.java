package tolv22.interfaces;

import tolv22.enums.GDIDATATYPE;

/** An array value: a fixed number of elements. */
public interface GDIDataArray extends GDIDataBaseType {
  long GDIDATAGetMaxElementNumber();

  GDIDATATYPE GDIDATAGetElementType();

  GDIDataBaseType GDIDATAGetSubTypeByIndex(long index);

  GDIDataBaseType GDIDATAGetCopySubTypeByIndex(long index);
}
