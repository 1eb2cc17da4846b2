package tolv22.interfaces;

import tolv22.enums.GDICOMMTYPE;
import tolv22.errors.GDIErrorHolder;

/**
 * An operation of a device function: executed with its input data, results
 * in its output data.
 */
public interface GDIOperation extends DCDOperation {
  GDIDataBaseType GDICOGetInputParameterData();

  GDIDataBaseType GDICOGetOutputParameterData();

  GDICOMMTYPE GDICOExecute(GDICOMMTYPE commType, GDIErrorHolder holder);

  GDIDeviceFunction GDIGetParentObject();

  String GDICOGetInstanceName();
}
