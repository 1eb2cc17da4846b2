package gditest.jni;

import java.nio.charset.StandardCharsets;

/** Fake coordinator objects, scripted from the tests. */
public final class FakeCoordinator {
  static {
    JniTestBed.load();
  }

  private FakeCoordinator() {
  }

  /** A module whose identifier is the given bytes. */
  public static native long newModule(byte[] identifier);

  public static long newModule(String identifier) {
    return newModule(identifier.getBytes(StandardCharsets.UTF_8));
  }

  /** The result of the method's next calls on the object. */
  public static native void setResult(long item, String method, short result);

  /** The method's next calls on the object throw a native exception. */
  public static native void throwFrom(long item, String method);

  public static native int callCount(long item, String method);

  public static native void delete(long item);
}
