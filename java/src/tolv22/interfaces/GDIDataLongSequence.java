package tolv22.interfaces;

/** A long sequence, read and written whole. */
public interface GDIDataLongSequence extends GDIDataSequence {
  void GDIDATASetAsArray(long[] values);

  long[] GDIDATAGetCopyAsArray();
}
