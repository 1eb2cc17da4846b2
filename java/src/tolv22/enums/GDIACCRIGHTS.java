package tolv22.enums;

/** The access rights of a communication object. */
public enum GDIACCRIGHTS {
  gdiarReadWrite(0),
  gdiarReadOnly(1);

  private final int m_Value;

  GDIACCRIGHTS(int value) {
    m_Value = value;
  }

  /** The coordinator's value of the constant. */
  public int value() {
    return m_Value;
  }
}
