package tolv22.enums;

/** What a data value stands for. */
public enum DATAINSTANCEVERSION {
  div_InitData(0),
  div_CreateParameter(1),
  div_Parameter(2),
  div_Attribute(3),
  div_InValue(4),
  div_OutValue(5);

  private final int m_Value;

  DATAINSTANCEVERSION(int value) {
    m_Value = value;
  }

  /** The coordinator's value of the constant. */
  public int value() {
    return m_Value;
  }
}
