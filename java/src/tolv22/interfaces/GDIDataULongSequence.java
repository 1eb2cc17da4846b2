package tolv22.interfaces;

/** An ulong sequence, read and written whole. */
public interface GDIDataULongSequence extends GDIDataSequence {
  void GDIDATASetAsArray(long[] values);

  long[] GDIDATAGetCopyAsArray();
}
