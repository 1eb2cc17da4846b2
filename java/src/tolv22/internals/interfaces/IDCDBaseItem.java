package tolv22.internals.interfaces;

import tolv22.interfaces.DCDBaseItem;

/**
 * The Java peer of a coordinator object: the address of the native object
 * in m_NativeObjAddr (0 for none), and its identifier.
 */
public class IDCDBaseItem implements DCDBaseItem {
  private long m_NativeObjAddr;

  public IDCDBaseItem() {
  }

  public IDCDBaseItem(long nativeObjAddr) {
    m_NativeObjAddr = nativeObjAddr;
  }

  @Override
  public native String GDICOGetIdentifier();
}
