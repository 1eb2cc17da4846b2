package gditest.jni;

import tolv22.internals.NativeLibrary;
import tolv22.types.Version;

/**
 * The test-only natives of the binding's test library: the binding's frame
 * (class loader, peers, object map, raises, module information, beeper)
 * and the trace viewer the library starts while it loads.
 */
public final class JniTestBed {
  static {
    NativeLibrary.load();
  }

  private JniTestBed() {
  }

  /** Makes sure the library is loaded. */
  public static void load() {
  }

  /** Points the binding at the class loader of the test's own classes. */
  public static void useApplicationLoader() {
    if (!setClassLoaderFrom(new Version((short) 0, (short) 0, (short) 0, (short) 0))) {
      throw new IllegalStateException("no class loader");
    }
  }

  public static native boolean setClassLoaderFrom(Object object);

  /**
   * The binding's next `passing` conversions of Java strings pass, the one
   * after them fails as the virtual machine's does without memory for the
   * bytes (an OutOfMemoryError pending); later ones pass again.
   */
  public static native void failStringConversion(int passing);

  /**
   * Reads the address of the object (through a local view, or a global
   * peer) while an IllegalStateException with the message is pending; the
   * exception is thrown here when the read left it.
   */
  public static native void readAddressWhilePending(Object object, boolean global, String message);

  /** The address the last readAddressWhilePending read. */
  public static native long lastAddress();

  /** Every conversion passes again. */
  public static native void passStringConversions();

  public static native Object createWrapper(String classPath, long address);

  public static native long addressOf(Object object);

  public static native int liveGlobalObjects();

  public static native boolean mapInsert(long address, Object object);

  public static native Object mapFind(long address);

  public static native void mapUnmapAndDelete(long address);

  public static native int mapSize();

  public static native Object mapFindAcrossDelete(long address);

  /** Rounds in which the found peer was used while another thread unmapped it. */
  public static native int raceFindAndDelete(Object peer, int rounds);

  public static native Object makeVersion(long address, short first, short second, short third, short fourth);

  public static native Object makeIdent(long address, int first, byte[] firstText, int second, byte[] secondText);

  public static native Object makeEnumMember(long address, short value, byte[] name);

  public static native Object makeStat(long address, short[] shorts, int[] ints, byte[] text);

  public static native Object staticMember(String classPath, String field, String signature);

  public static native int callIntMethod(Object object, String method);

  public static native String callStringMethod(Object object, String method);

  public static native void raiseGDIError(String message);

  public static native void raiseGDICOError(short code);

  public static native void raiseTwice(String message, short code);

  /** The result of a call with an error record as an export maps it; true when the export goes on. */
  public static native boolean mapResult(short result, short returncode, short qual, short grade, short code,
                                      byte[] text, Object holder);

  public static native Object makeDDReturn(short returncode, short qual, short grade, short code, byte[] text);

  /** Whether the last native that hands out an object handed out null. */
  public static native boolean lastObjectWasNull();

  public static native String identifierOf(Object item);

  public static native String moduleInfo();

  public static native long moduleInfoAddress();

  public static native void recordBeeps(boolean on);

  /** Frequency and duration of every beep recorded, one after the other. */
  public static native int[] beeps();

  public static native int traceModuleCount();

  public static native String[] traceRegistrations();

  public static native long traceMark();

  /** The Java constant of a C value through the enum table of the named enum. */
  public static native Object enumOf(String table, int value);

  /** The C value of a GDICOMMTYPE ordinal; without keepException the error raised is cleared. */
  public static native int comTypeOf(int ordinal, boolean keepException);

  /** The Java wrapper of a fake data value. */
  public static native Object unionObjectOf(long value);

  /** An object of the class without running a constructor. */
  public static native Object allocate(Class<?> type);

  /** CreateObject of the coordinator object: its result and the exception it left pending (or null). */
  public static native Object[] callCreateObject(Object coordinator);

  /**
   * Calls an export of the binding that no Java method binds to, found by its name in the loaded
   * library (dlsym), with the receiver and one argument; false when the library has no such export.
   */
  public static native boolean callExport(String name, Object receiver, Object argument);

  /** Whether the loaded library exports the name (dlsym). */
  public static native boolean hasExport(String name);

  /** Waits for a trace message after the mark; an empty field matches any. */
  public static native boolean waitForTrace(long mark, String className, String functionName, String text);
}
