package tolv22.interfaces;

/** A float value, with the bounds and step of its type. */
public interface GDIDataFloat extends GDIDataBaseType {
  float GDIDATAGetFloatValue();

  void GDIDATASetFloatValue(float value);

  float GDIDATAGetMinValue();

  float GDIDATAGetMaxValue();

  float GDIDATAGetStepValue();
}
