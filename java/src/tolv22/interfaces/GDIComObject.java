package tolv22.interfaces;

import tolv22.enums.ACCEPTOCCURED;
import tolv22.enums.GDICOMMTYPE;
import tolv22.enums.INFREPORTOCCURED;
import tolv22.errors.GDIErrorHolder;

/**
 * A communication object of a device function: read and written with its
 * data.
 */
public interface GDIComObject extends DCDComObject {
  GDIDataBaseType GDICOGetInputParameterData();

  GDIDataBaseType GDICOGetOutputParameterData();

  GDICOMMTYPE GDICOWrite(GDICOMMTYPE commType, GDIErrorHolder holder);

  GDICOMMTYPE GDICORead(GDICOMMTYPE commType, GDIErrorHolder holder);

  ACCEPTOCCURED GDICOAcceptOccured();

  INFREPORTOCCURED GDICOInfReportOccured();

  GDIDeviceFunction GDIGetParentObject();

  String GDICOGetInstanceName();
}
