package tolv22.types;

/** One member of an enumeration type: its value and its name. */
public class GDIENUMERATIONMEMBER {
  private final short m_Value;
  private final String m_Name;

  public GDIENUMERATIONMEMBER(short value, String name) {
    m_Value = value;
    m_Name = name;
  }

  /** The form with a native address, which the record does not use. */
  public GDIENUMERATIONMEMBER(long nativeObjAddr, short value, String name) {
    this(value, name);
  }

  public short getValue() {
    return m_Value;
  }

  public String getName() {
    return m_Name;
  }
}
