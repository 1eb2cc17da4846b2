package tolv22.enums;

/** The kind of a communication object. */
public enum COMOBJECTTYPE {
  gdicot_Attribute(0),
  gdicot_Parameter(1);

  private final int m_Value;

  COMOBJECTTYPE(int value) {
    m_Value = value;
  }

  /** The coordinator's value of the constant. */
  public int value() {
    return m_Value;
  }
}
