package tolv22.interfaces;

/** A double value, with the bounds and step of its type. */
public interface GDIDataDouble extends GDIDataBaseType {
  double GDIDATAGetDoubleValue();

  void GDIDATASetDoubleValue(double value);

  double GDIDATAGetMinValue();

  double GDIDATAGetMaxValue();

  double GDIDATAGetStepValue();
}
