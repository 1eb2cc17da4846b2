package tolv22.interfaces;

import tolv22.enums.DATAINSTANCEVERSION;
import tolv22.enums.GDIDATATYPE;

/** A data value: what every value type shares. */
public interface GDIDataBaseType extends DCDBaseItem {
  GDIDATATYPE GDIDATAGetType();

  /** The position in a structure (from 1), the case label in a union, else 1. */
  long GDIDATAGetOrdValue();

  DATAINSTANCEVERSION GDIDATAGetInstanceVersion();

  /** This value itself. */
  GDIDataBaseType serialize();
}
