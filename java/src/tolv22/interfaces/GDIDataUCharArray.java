package tolv22.interfaces;

/** An octet array, read and written whole. */
public interface GDIDataUCharArray extends GDIDataArray {
  void GDIDATASetAsArray(short[] values);

  short[] GDIDATAGetCopyAsArray();

  String GDIDATAGetCopyAsString();

  void GDIDATASetAsString(String value);
}
