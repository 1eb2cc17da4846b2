package tolv22.internals.interfaces;

import tolv22.enums.DATAINSTANCEVERSION;
import tolv22.enums.GDIDATATYPE;
import tolv22.errors.GDIError;
import tolv22.interfaces.GDIDataBaseType;

/** The Java peer of a coordinator GDIDataBaseType. */
public class IGDIDataBaseType extends IDCDBaseItem implements GDIDataBaseType {
  public IGDIDataBaseType() {
  }

  public IGDIDataBaseType(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public native GDIDATATYPE GDIDATAGetType();

  @Override
  public native long GDIDATAGetOrdValue();

  @Override
  public native DATAINSTANCEVERSION GDIDATAGetInstanceVersion();

  @Override
  public native IGDIDataBaseType serialize();

  /** Not offered to Java: always throws GDIError; the argument is not read. */
  public native void GDIDATASetValue(int unused);

  /** Not offered to Java: always throws GDIError. */
  public native Object GDIDATAGetValue();
}
