package tolv22.interfaces;

/** A boolean value. */
public interface GDIDataBoolean extends GDIDataBaseType {
  boolean GDIDATAGetBooleanValue();

  void GDIDATASetBooleanValue(boolean value);
}
