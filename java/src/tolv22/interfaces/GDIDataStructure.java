package tolv22.interfaces;

/** A structure value and its members. */
public interface GDIDataStructure extends GDIDataBaseType {
  GDIDataTypeIterator GDIDATAGetDataTypeIterator();

  GDIDataBaseType GDIDATAGetSubvalueByName(String name);

  GDIDataBaseType GDIDATAGetSubvalueByOrdValue(long ordValue);
}
