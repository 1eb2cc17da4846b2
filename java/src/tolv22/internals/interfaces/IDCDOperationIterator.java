package tolv22.internals.interfaces;

import tolv22.interfaces.DCDOperationIterator;

/** The Java peer of a coordinator DCDOperationIterator. */
public class IDCDOperationIterator extends IGDIIterator implements DCDOperationIterator {
  public IDCDOperationIterator() {
  }

  public IDCDOperationIterator(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public native IDCDOperation GDICOGetFirstItem();

  /** The next item; the argument is not read. */
  public native IDCDOperation GDICOGetNextItem(int unused);

  @Override
  public IDCDOperation GDICOGetNextItem() {
    return GDICOGetNextItem(0);
  }
}
