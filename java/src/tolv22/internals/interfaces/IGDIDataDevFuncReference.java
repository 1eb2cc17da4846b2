package tolv22.internals.interfaces;

import tolv22.interfaces.GDIDataDevFuncReference;
import tolv22.interfaces.GDIDeviceFunction;

/** The Java peer of a coordinator GDIDataDevFuncReference. */
public class IGDIDataDevFuncReference extends IGDIDataBaseType implements GDIDataDevFuncReference {
  public IGDIDataDevFuncReference() {
  }

  public IGDIDataDevFuncReference(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public native IGDIDeviceFunction GDIDATAGetDevFunc();

  @Override
  public native void GDIDATASetDevFunc(GDIDeviceFunction deviceFunction);
}
