package tolv22.interfaces;

/** An ushort sequence, read and written whole. */
public interface GDIDataUShortSequence extends GDIDataSequence {
  void GDIDATASetAsArray(int[] values);

  int[] GDIDATAGetCopyAsArray();

  String GDIDATAGetCopyAsString();

  void GDIDATASetAsString(String value);
}
