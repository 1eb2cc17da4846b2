package tolv22.internals.interfaces;

import tolv22.interfaces.DCDModuleIterator;

/** The Java peer of a coordinator DCDModuleIterator. */
public class IDCDModuleIterator extends IGDIIterator implements DCDModuleIterator {
  public IDCDModuleIterator() {
  }

  public IDCDModuleIterator(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public native IDCDModule GDICOGetFirstItem();

  /** The next item; the argument is not read. */
  public native IDCDModule GDICOGetNextItem(int unused);

  @Override
  public IDCDModule GDICOGetNextItem() {
    return GDICOGetNextItem(0);
  }
}
