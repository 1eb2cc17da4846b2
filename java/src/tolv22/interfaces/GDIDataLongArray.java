package tolv22.interfaces;

/** A long array, read and written whole. */
public interface GDIDataLongArray extends GDIDataArray {
  void GDIDATASetAsArray(long[] values);

  long[] GDIDATAGetCopyAsArray();
}
