package gditest.wlanprobe;

/**
 * The test-only natives of the probe's test library: the routes and
 * interfaces its scripted provider answers with, and its failures.
 */
public final class FakeNetwork {
  /** The queries a failure can be set for. */
  public static final int ROUTE = 0;
  public static final int DESCRIBE = 1;
  public static final int CONNECTED = 2;
  public static final int SIGNAL = 3;

  private FakeNetwork() {
  }

  /** Loads the library named by the system property gditest.sarvik.library. */
  public static void load() {
    System.load(System.getProperty("gditest.sarvik.library"));
  }

  /** Forgets every route, interface and failure. */
  public static native void reset();

  /** The route to the IPv4 address leaves through the interface index. */
  public static native boolean addRoute(String address, int index);

  public static native void setInterface(int index, String name, boolean wireless, boolean connected, int dbm);

  public static native void removeInterface(int index);

  /** The code every later query of the kind answers; 0 answers normally again. */
  public static native void fail(int query, int code);
}
