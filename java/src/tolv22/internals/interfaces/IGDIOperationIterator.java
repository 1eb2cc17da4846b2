package tolv22.internals.interfaces;

import tolv22.interfaces.GDIOperationIterator;

/** The Java peer of a coordinator GDIOperationIterator. */
public class IGDIOperationIterator extends IGDIIterator implements GDIOperationIterator {
  public IGDIOperationIterator() {
  }

  public IGDIOperationIterator(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public native IGDIOperation GDICOGetFirstItem();

  /** The next item; the argument is not read. */
  public native IGDIOperation GDICOGetNextItem(int unused);

  @Override
  public IGDIOperation GDICOGetNextItem() {
    return GDICOGetNextItem(0);
  }
}
