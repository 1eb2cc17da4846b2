package tolv22.interfaces;

/** An ulong array, read and written whole. */
public interface GDIDataULongArray extends GDIDataArray {
  void GDIDATASetAsArray(long[] values);

  long[] GDIDATAGetCopyAsArray();
}
