package tolv22.internals.interfaces;

import tolv22.interfaces.GDIWorkSpaceIterator;

/** The Java peer of a coordinator GDIWorkSpaceIterator. */
public class IGDIWorkSpaceIterator extends IGDIIterator implements GDIWorkSpaceIterator {
  public IGDIWorkSpaceIterator() {
  }

  public IGDIWorkSpaceIterator(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public native IGDIWorkSpace GDICOGetFirstItem();

  /** The next item; the argument is not read. */
  public native IGDIWorkSpace GDICOGetNextItem(int unused);

  @Override
  public IGDIWorkSpace GDICOGetNextItem() {
    return GDICOGetNextItem(0);
  }
}
