package tolv22.util;

import tolv22.internals.NativeLibrary;

/** Utilities of the native side. */
public final class System {
  static {
    NativeLibrary.load();
  }

  private System() {
  }

  /** Sounds the beeper at 1000 Hz for 100 ms. */
  public static native void Beep();

  /** Sounds the beeper; a frequency or duration below 20 counts as 20. */
  public static native void BeepEx(int frequency, int duration);
}
