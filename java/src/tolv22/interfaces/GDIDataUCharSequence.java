package tolv22.interfaces;

/** An octet sequence, read and written whole. */
public interface GDIDataUCharSequence extends GDIDataSequence {
  void GDIDATASetAsArray(short[] values);

  short[] GDIDATAGetCopyAsArray();

  String GDIDATAGetCopyAsString();

  void GDIDATASetAsString(String value);
}
