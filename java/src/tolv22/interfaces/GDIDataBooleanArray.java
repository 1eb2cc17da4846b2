package tolv22.interfaces;

/** A boolean array, read and written whole. */
public interface GDIDataBooleanArray extends GDIDataArray {
  void GDIDATASetAsArray(boolean[] values);

  boolean[] GDIDATAGetCopyAsArray();
}
