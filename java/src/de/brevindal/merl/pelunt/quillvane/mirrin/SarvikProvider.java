package de.brevindal.merl.pelunt.quillvane.mirrin;

/**
 * The WLAN signal probe of libSarvik.so: which kind of network interface
 * reaches a device's IPv4 address and, for a WLAN interface, its received
 * signal strength. The application loads the library once
 * ({@code System.loadLibrary("Sarvik")}) before the first call.
 *
 * <p>Every call leaves its code in {@link #getJniError()}: 0 on success, a
 * negative code as its 32-bit unsigned value (-294 reads 4294967002). The
 * kept interface is the process's, shared by all instances; calls come from
 * one thread at a time.
 */
public class SarvikProvider {
  /** The code of the last call, written by the natives. */
  private long jniError;

  /**
   * Finds the interface of the route to the address and keeps it when it is
   * a WLAN interface.
   *
   * @param address an IPv4 address in dotted decimal form
   * @return 1 for a WLAN interface, 2 for another interface, -1 on an error
   */
  public native byte init(String address);

  /**
   * The signal strength of the interface the last {@link #init} kept.
   *
   * @return the RSSI in dBm, 256 when the interface is not connected, 0 on
   *     an error (4294967002 in {@link #getJniError()} when no WLAN
   *     interface is kept)
   */
  public native int getRssiValue();

  /** The code of the last call. */
  public long getJniError() {
    return jniError;
  }
}
