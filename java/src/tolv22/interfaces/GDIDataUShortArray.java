package tolv22.interfaces;

/** An ushort array, read and written whole. */
public interface GDIDataUShortArray extends GDIDataArray {
  void GDIDATASetAsArray(int[] values);

  int[] GDIDATAGetCopyAsArray();

  String GDIDATAGetCopyAsString();

  void GDIDATASetAsString(String value);
}
