package tolv22.enums;

/**
 * How a job runs: the call returns when the driver has finished (SYNC), or it
 * may return at once and complete through the workspace's callback (ASYNC).
 */
public enum GDICOMMTYPE {
  gdictSYNC(0),
  gdictASYNC(1);

  private final int m_Value;

  GDICOMMTYPE(int value) {
    m_Value = value;
  }

  /** The coordinator's value of the constant. */
  public int value() {
    return m_Value;
  }
}
