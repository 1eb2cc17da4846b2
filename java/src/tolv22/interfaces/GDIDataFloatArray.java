package tolv22.interfaces;

/** A float array, read and written whole. */
public interface GDIDataFloatArray extends GDIDataArray {
  void GDIDATASetAsArray(float[] values);

  float[] GDIDATAGetCopyAsArray();
}
