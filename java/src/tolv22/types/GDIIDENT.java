package tolv22.types;

/** The identification of a driver or of a virtual device. */
public class GDIIDENT {
  private final long m_DeviceVersion;
  private final String m_DriverName;
  private final long m_DriverVersion;
  private final String m_Factory;

  public GDIIDENT(long deviceVersion, String driverName, long driverVersion, String factory) {
    m_DeviceVersion = deviceVersion;
    m_DriverName = driverName;
    m_DriverVersion = driverVersion;
    m_Factory = factory;
  }

  /** The form with a native address, which the record does not use. */
  public GDIIDENT(long nativeObjAddr, long deviceVersion, String driverName, long driverVersion, String factory) {
    this(deviceVersion, driverName, driverVersion, factory);
  }

  public long getDeviceVersion() {
    return m_DeviceVersion;
  }

  public String getDriverName() {
    return m_DriverName;
  }

  public long getDriverVersion() {
    return m_DriverVersion;
  }

  public String getFactory() {
    return m_Factory;
  }
}
