package tolv22.internals.interfaces;

import tolv22.interfaces.GDIDevFuncIterator;

/** The Java peer of a coordinator GDIDevFuncIterator. */
public class IGDIDevFuncIterator extends IGDIIterator implements GDIDevFuncIterator {
  public IGDIDevFuncIterator() {
  }

  public IGDIDevFuncIterator(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public native IGDIDeviceFunction GDICOGetFirstItem();

  /** The next item; the argument is not read. */
  public native IGDIDeviceFunction GDICOGetNextItem(int unused);

  @Override
  public IGDIDeviceFunction GDICOGetNextItem() {
    return GDICOGetNextItem(0);
  }
}
