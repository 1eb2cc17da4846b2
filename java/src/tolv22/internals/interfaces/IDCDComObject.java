package tolv22.internals.interfaces;

import tolv22.enums.COMOBJECTTYPE;
import tolv22.enums.GDIACCRIGHTS;
import tolv22.interfaces.DCDComObject;

/** The Java peer of a coordinator DCDComObject. */
public class IDCDComObject extends IDCDBaseItem implements DCDComObject {
  public IDCDComObject() {
  }

  public IDCDComObject(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public native GDIACCRIGHTS GDICOGetAccessRights();

  @Override
  public native COMOBJECTTYPE GDICOGetType();
}
