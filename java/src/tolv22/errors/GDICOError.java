package tolv22.errors;

/** A non-zero result of the coordinator, other than a driver error. */
public class GDICOError extends GDIError {
  private static final long serialVersionUID = 1L;

  private final short m_ErrorCode;

  public GDICOError(short errorCode) {
    super("Coordinator error " + errorCode);
    m_ErrorCode = errorCode;
  }

  /** The coordinator's 16-bit result code, for example -1021 or -1004. */
  public short getErrorCode() {
    return m_ErrorCode;
  }
}
