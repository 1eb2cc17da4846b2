package tolv22.enums;

/** Whether a sequence has a maximum length. */
public enum GDISEQUENCETYPE {
  st_Limited(0),
  st_Unlimited(1);

  private final int m_Value;

  GDISEQUENCETYPE(int value) {
    m_Value = value;
  }

  /** The coordinator's value of the constant. */
  public int value() {
    return m_Value;
  }
}
