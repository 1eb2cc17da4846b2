package tolv22.internals.interfaces;

/**
 * The Java peer of a coordinator iterator: the address of the native
 * iterator in m_NativeObjAddr.
 */
public abstract class IGDIIterator {
  private long m_NativeObjAddr;

  protected IGDIIterator() {
  }

  protected IGDIIterator(long nativeObjAddr) {
    m_NativeObjAddr = nativeObjAddr;
  }
}
