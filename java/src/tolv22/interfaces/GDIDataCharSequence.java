package tolv22.interfaces;

/** A char sequence, read and written whole. */
public interface GDIDataCharSequence extends GDIDataSequence {
  void GDIDATASetAsArray(char[] values);

  char[] GDIDATAGetCopyAsArray();

  String GDIDATAGetCopyAsString();

  void GDIDATASetAsString(String value);
}
