package tolv22.interfaces;

/**
 * An unsigned short value (0 to 65535), with the bounds and step of its
 * type.
 */
public interface GDIDataUShort extends GDIDataBaseType {
  int GDIDATAGetUShortValue();

  void GDIDATASetUShortValue(int value);

  int GDIDATAGetMinValue();

  int GDIDATAGetMaxValue();

  int GDIDATAGetStepValue();
}
