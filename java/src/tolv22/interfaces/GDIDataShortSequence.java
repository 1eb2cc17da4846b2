package tolv22.interfaces;

/** A short sequence, read and written whole. */
public interface GDIDataShortSequence extends GDIDataSequence {
  void GDIDATASetAsArray(short[] values);

  short[] GDIDATAGetCopyAsArray();

  String GDIDATAGetCopyAsString();

  void GDIDATASetAsString(String value);
}
