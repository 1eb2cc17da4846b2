package tolv22.interfaces;

/** A char array, read and written whole. */
public interface GDIDataCharArray extends GDIDataArray {
  void GDIDATASetAsArray(char[] values);

  char[] GDIDATAGetCopyAsArray();

  String GDIDATAGetCopyAsString();

  void GDIDATASetAsString(String value);
}
