package tolv22.interfaces;

/** A value that refers to a device function of the workspace. */
public interface GDIDataDevFuncReference extends GDIDataBaseType {
  /** The device function referred to, or null. */
  GDIDeviceFunction GDIDATAGetDevFunc();

  /** Refers to the device function; null clears the reference. */
  void GDIDATASetDevFunc(GDIDeviceFunction deviceFunction);
}
