package tolv22.internals.interfaces;

import tolv22.interfaces.GDIDataStructure;

/** The Java peer of a coordinator GDIDataStructure. */
public class IGDIDataStructure extends IGDIDataBaseType implements GDIDataStructure {
  public IGDIDataStructure() {
  }

  public IGDIDataStructure(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public native IGDIDataTypeIterator GDIDATAGetDataTypeIterator();

  @Override
  public native IGDIDataBaseType GDIDATAGetSubvalueByName(String name);

  @Override
  public native IGDIDataBaseType GDIDATAGetSubvalueByOrdValue(long ordValue);
}
