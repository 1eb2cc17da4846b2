package tolv22.interfaces;

/** A double array, read and written whole. */
public interface GDIDataDoubleArray extends GDIDataArray {
  void GDIDATASetAsArray(double[] values);

  double[] GDIDATAGetCopyAsArray();
}
