package tolv22.internals.interfaces;

import tolv22.enums.GDIDATATYPE;
import tolv22.interfaces.GDIDataArray;

/** The Java peer of a coordinator GDIDataArray. */
public class IGDIDataArray extends IGDIDataBaseType implements GDIDataArray {
  public IGDIDataArray() {
  }

  public IGDIDataArray(long nativeObjAddr) {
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
}
