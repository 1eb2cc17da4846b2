package tolv22.interfaces;

/**
 * An unsigned long value (0 to 4294967295), with the bounds and step of its
 * type.
 */
public interface GDIDataULong extends GDIDataBaseType {
  long GDIDATAGetULongValue();

  void GDIDATASetULongValue(long value);

  long GDIDATAGetMinValue();

  long GDIDATAGetMaxValue();

  long GDIDATAGetStepValue();
}
