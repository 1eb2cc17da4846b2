package tolv22.internals.interfaces;

import tolv22.interfaces.GDIComObjectIterator;

/** The Java peer of a coordinator GDIComObjectIterator. */
public class IGDIComObjectIterator extends IGDIIterator implements GDIComObjectIterator {
  public IGDIComObjectIterator() {
  }

  public IGDIComObjectIterator(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public native IGDIComObject GDICOGetFirstItem();

  /** The next item; the argument is not read. */
  public native IGDIComObject GDICOGetNextItem(int unused);

  @Override
  public IGDIComObject GDICOGetNextItem() {
    return GDICOGetNextItem(0);
  }
}
