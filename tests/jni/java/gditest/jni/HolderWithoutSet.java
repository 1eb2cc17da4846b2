package gditest.jni;

/** A throwable passed as an error holder that has no set method. */
public class HolderWithoutSet extends RuntimeException {
  private static final long serialVersionUID = 1L;
}
