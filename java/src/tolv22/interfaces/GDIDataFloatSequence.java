package tolv22.interfaces;

/** A float sequence, read and written whole. */
public interface GDIDataFloatSequence extends GDIDataSequence {
  void GDIDATASetAsArray(float[] values);

  float[] GDIDATAGetCopyAsArray();
}
