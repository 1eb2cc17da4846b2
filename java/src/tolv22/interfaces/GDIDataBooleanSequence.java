package tolv22.interfaces;

/** A boolean sequence, read and written whole. */
public interface GDIDataBooleanSequence extends GDIDataSequence {
  void GDIDATASetAsArray(boolean[] values);

  boolean[] GDIDATAGetCopyAsArray();
}
