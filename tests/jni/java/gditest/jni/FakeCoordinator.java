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

  /** An object of a kind (the name of its coordinator class) whose GetParentObj answers the parent. */
  public static native long newObject(String kind, long parent);

  /** A data value of a GDIDATATYPE value, arrays and sequences with their element type. */
  public static native long newValue(int type, int elementType);

  /** The coordinator the binding made (0 before). */
  public static native long coordinator();

  /** The version the next coordinator made answers. */
  public static native void setCoordinatorVersion(short major, short minor, short third, short fourth);

  /** The object the method hands out. */
  public static native void setOutput(long item, String method, long object);

  /** The numbers the method hands out. */
  public static native void setNumbers(long item, String method, long[] numbers);

  /** The error record the method fills in. */
  public static native void setError(long item, String method, short returncode, short qual, short grade, short code,
                                     byte[] text);

  public static native void setIdentifier(long item, byte[] identifier);

  /** A number the fake holds for the item (a scalar's "value", its "limits"). */
  public static native long number(long item, String key, int index);

  /** The items an iterator walks, first to last. */
  public static native void setItems(long iterator, long[] items);

  /** A text the fake holds for the item (an enumeration's "members", names one per line). */
  public static native void setText(long item, String key, byte[] text);

  /** Stores the data buffer of a value (elements in the machine's byte order, little-endian). */
  public static native void setData(long item, byte[] bytes);

  /** The data buffer of a value as the binding last wrote it. */
  public static native byte[] data(long item);

  /** What the binding passed to the method's last call (texts one per line). */
  public static native byte[] recorded(long item, String method);

  public static String recordedText(long item, String method) {
    return new String(recorded(item, method), StandardCharsets.ISO_8859_1);
  }

  /** The engine callbacks by number. */
  public static final int COMPLETE_CO = 0;
  public static final int COMPLETE_OP = 1;
  public static final int REPORT = 2;
  public static final int EXCEPTION = 3;
  public static final int ACCEPT = 4;

  /** On a thread of the fake, on the calling thread, on a thread attached by its owner. */
  public static final int FAKE_THREAD = 0;
  public static final int CALLING_THREAD = 1;
  public static final int ATTACHED_THREAD = 2;

  /**
   * Fires a callback of the workspace and waits until it returned; true when the firing thread's
   * attachment to the virtual machine is afterwards what it was before.
   */
  public static native boolean fire(long workspace, int callback, long object, long value, short code,
                                    short returncode, short qual, short grade, short errorCode, byte[] text,
                                    int thread);

  /** A fake engine thread firing the callback until stopped; its handle. */
  public static native long startFiring(long workspace, int callback, long object, long value);

  /** Waits until the thread fired at least count callbacks. */
  public static native void awaitFired(long handle, long count);

  /** Stops the thread; the number of callbacks it fired. */
  public static native long stopFiring(long handle);

  /** One thread of the fake fires the callback count times; returns when it has ended. */
  public static native void fireMany(long workspace, int callback, long object, long value, int count);

  /**
   * The bare reference of a callback: one thread attaches, calls the method with the two arguments
   * (signature "(Ltolv22/interfaces/GDIComObject;Ltolv22/interfaces/GDIDataBaseType;)V") and
   * detaches, count times; returns when it has ended.
   */
  public static native void bareCalls(Object target, String method, Object first, Object second, int count);
}
