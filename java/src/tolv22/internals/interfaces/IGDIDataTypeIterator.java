package tolv22.internals.interfaces;

import tolv22.interfaces.GDIDataTypeIterator;

/** The Java peer of a coordinator GDIDataTypeIterator. */
public class IGDIDataTypeIterator extends IGDIIterator implements GDIDataTypeIterator {
  public IGDIDataTypeIterator() {
  }

  public IGDIDataTypeIterator(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public native IGDIDataBaseType GDICOGetFirstItem();

  /** The next item; the argument is not read. */
  public native IGDIDataBaseType GDICOGetNextItem(int unused);

  @Override
  public IGDIDataBaseType GDICOGetNextItem() {
    return GDICOGetNextItem(0);
  }
}
