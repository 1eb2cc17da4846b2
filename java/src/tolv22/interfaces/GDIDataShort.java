package tolv22.interfaces;

/** A short value, with the bounds and step of its type. */
public interface GDIDataShort extends GDIDataBaseType {
  short GDIDATAGetShortValue();

  void GDIDATASetShortValue(short value);

  short GDIDATAGetMinValue();

  short GDIDATAGetMaxValue();

  short GDIDATAGetStepValue();
}
