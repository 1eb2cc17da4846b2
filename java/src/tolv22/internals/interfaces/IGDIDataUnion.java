package tolv22.internals.interfaces;

import tolv22.interfaces.GDIDataUnion;

/** The Java peer of a coordinator GDIDataUnion. */
public class IGDIDataUnion extends IGDIDataBaseType implements GDIDataUnion {
  public IGDIDataUnion() {
  }

  public IGDIDataUnion(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public native IGDIDataTypeIterator GDIDATAGetDataTypeIterator();

  @Override
  public native IGDIDataBaseType GDIDATAGetSwitchType();

  @Override
  public native IGDIDataBaseType GDIDATAGetSubvalueByName(String name);

  @Override
  public native IGDIDataBaseType GDIDATAGetSubvalueByOrdValue(long ordValue);
}
