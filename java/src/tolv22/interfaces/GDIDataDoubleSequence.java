package tolv22.interfaces;

/** A double sequence, read and written whole. */
public interface GDIDataDoubleSequence extends GDIDataSequence {
  void GDIDATASetAsArray(double[] values);

  double[] GDIDATAGetCopyAsArray();
}
