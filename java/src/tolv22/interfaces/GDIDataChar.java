package tolv22.interfaces;

/**
 * A char value (signed 8 bits; bytes from 0x80 read as U+FF80 to U+FFFF),
 * with the bounds and step of its type.
 */
public interface GDIDataChar extends GDIDataBaseType {
  char GDIDATAGetCharValue();

  void GDIDATASetCharValue(char value);

  char GDIDATAGetMinValue();

  char GDIDATAGetMaxValue();

  char GDIDATAGetStepValue();
}
