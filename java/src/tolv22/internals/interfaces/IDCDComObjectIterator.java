package tolv22.internals.interfaces;

import tolv22.interfaces.DCDComObjectIterator;

/** The Java peer of a coordinator DCDComObjectIterator. */
public class IDCDComObjectIterator extends IGDIIterator implements DCDComObjectIterator {
  public IDCDComObjectIterator() {
  }

  public IDCDComObjectIterator(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public native IDCDComObject GDICOGetFirstItem();

  /** The next item; the argument is not read. */
  public native IDCDComObject GDICOGetNextItem(int unused);

  @Override
  public IDCDComObject GDICOGetNextItem() {
    return GDICOGetNextItem(0);
  }
}
