package tolv22.enums;

/** Whether an information report arrived for a communication object since the last query. */
public enum INFREPORTOCCURED {
  gdiir_noInfReport(0),
  gdiir_InfReport(1);

  private final int m_Value;

  INFREPORTOCCURED(int value) {
    m_Value = value;
  }

  /** The coordinator's value of the constant. */
  public int value() {
    return m_Value;
  }
}
