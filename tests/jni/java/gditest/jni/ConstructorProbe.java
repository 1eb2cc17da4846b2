package gditest.jni;

/** A peer class that tells which of its two constructors the binding used. */
public class ConstructorProbe {
  private long m_NativeObjAddr;
  public final String constructor;

  public ConstructorProbe() {
    constructor = "()V";
  }

  public ConstructorProbe(long nativeObjAddr) {
    m_NativeObjAddr = nativeObjAddr;
    constructor = "(J)V";
  }

  public long address() {
    return m_NativeObjAddr;
  }
}
