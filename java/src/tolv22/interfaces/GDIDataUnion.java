package tolv22.interfaces;

/** A union value, its switch value and its members. */
public interface GDIDataUnion extends GDIDataBaseType {
  GDIDataTypeIterator GDIDATAGetDataTypeIterator();

  GDIDataBaseType GDIDATAGetSwitchType();

  GDIDataBaseType GDIDATAGetSubvalueByName(String name);

  GDIDataBaseType GDIDATAGetSubvalueByOrdValue(long ordValue);
}
