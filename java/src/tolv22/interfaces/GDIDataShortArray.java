package tolv22.interfaces;

/** A short array, read and written whole. */
public interface GDIDataShortArray extends GDIDataArray {
  void GDIDATASetAsArray(short[] values);

  short[] GDIDATAGetCopyAsArray();

  String GDIDATAGetCopyAsString();

  void GDIDATASetAsString(String value);
}
