package tolv22.internals.interfaces;

import tolv22.interfaces.DCDOperation;

/** The Java peer of a coordinator DCDOperation. */
public class IDCDOperation extends IDCDBaseItem implements DCDOperation {
  public IDCDOperation() {
  }

  public IDCDOperation(long nativeObjAddr) {
    super(nativeObjAddr);
  }
}
