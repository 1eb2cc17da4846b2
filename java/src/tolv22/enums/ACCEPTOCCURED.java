package tolv22.enums;

/** Whether an accept arrived for a communication object since the last query. */
public enum ACCEPTOCCURED {
  gdiac_noAccept(0),
  gdiac_Accept(1);

  private final int m_Value;

  ACCEPTOCCURED(int value) {
    m_Value = value;
  }

  /** The coordinator's value of the constant. */
  public int value() {
    return m_Value;
  }
}
