package tolv22.interfaces;

import tolv22.enums.COMOBJECTTYPE;
import tolv22.enums.GDIACCRIGHTS;

/** A described communication object (attribute or parameter). */
public interface DCDComObject extends DCDBaseItem {
  GDIACCRIGHTS GDICOGetAccessRights();

  COMOBJECTTYPE GDICOGetType();
}
