package tolv22.internals.interfaces;

import tolv22.interfaces.GDIDeviceConnectionIterator;

/** The Java peer of a coordinator GDIDeviceConnectionIterator. */
public class IGDIDeviceConnectionIterator extends IGDIIterator implements GDIDeviceConnectionIterator {
  public IGDIDeviceConnectionIterator() {
  }

  public IGDIDeviceConnectionIterator(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public native IGDIDeviceConnection GDICOGetFirstItem();

  /** The next item; the argument is not read. */
  public native IGDIDeviceConnection GDICOGetNextItem(int unused);

  @Override
  public IGDIDeviceConnection GDICOGetNextItem() {
    return GDICOGetNextItem(0);
  }
}
