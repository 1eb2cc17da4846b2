package tolv22.internals.interfaces;

import tolv22.interfaces.DCDDevFuncIterator;

/** The Java peer of a coordinator DCDDevFuncIterator. */
public class IDCDDevFuncIterator extends IGDIIterator implements DCDDevFuncIterator {
  public IDCDDevFuncIterator() {
  }

  public IDCDDevFuncIterator(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public native IDCDDeviceFunction GDICOGetFirstItem();

  /** The next item; the argument is not read. */
  public native IDCDDeviceFunction GDICOGetNextItem(int unused);

  @Override
  public IDCDDeviceFunction GDICOGetNextItem() {
    return GDICOGetNextItem(0);
  }
}
