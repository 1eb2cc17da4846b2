package tolv22.internals;

/**
 * Loads the native binding once: the library named by the environment
 * variable GDI_JNI_LIBRARY (a path; a relative one from the working
 * directory), else libTOLV22_JNI.so from the library path
 * (java.library.path).
 */
public final class NativeLibrary {
  private static boolean s_Loaded;

  private NativeLibrary() {
  }

  public static synchronized void load() {
    if (s_Loaded) {
      return;
    }
    String path = System.getenv("GDI_JNI_LIBRARY");
    if (path != null && !path.isEmpty()) {
      // System.load takes absolute paths only.
      System.load(java.nio.file.Paths.get(path).toAbsolutePath().toString());
    } else {
      System.loadLibrary("TOLV22_JNI");
    }
    s_Loaded = true;
  }
}
