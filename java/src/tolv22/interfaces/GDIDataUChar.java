package tolv22.interfaces;

/**
 * An unsigned char or octet value (0 to 255), with the bounds and step of
 * its type.
 */
public interface GDIDataUChar extends GDIDataBaseType {
  short GDIDATAGetUCharValue();

  void GDIDATASetUCharValue(short value);

  short GDIDATAGetMinValue();

  short GDIDATAGetMaxValue();

  short GDIDATAGetStepValue();
}
