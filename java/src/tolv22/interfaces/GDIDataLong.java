package tolv22.interfaces;

/** A long value (32 bits), with the bounds and step of its type. */
public interface GDIDataLong extends GDIDataBaseType {
  int GDIDATAGetLongValue();

  void GDIDATASetLongValue(int value);

  int GDIDATAGetMinValue();

  int GDIDATAGetMaxValue();

  int GDIDATAGetStepValue();
}
