package tolv22.enums;

/** The type of a data value. */
public enum GDIDATATYPE {
  noDefinition(0),
  gdidt_Char(1),
  gdidt_Boolean(2),
  gdidt_Short(3),
  gdidt_UShort(4),
  gdidt_Enum(5),
  gdidt_Long(6),
  gdidt_ULong(7),
  gdidt_Float(8),
  gdidt_Double(9),
  gdidt_Array(20),
  gdidt_Sequence(21),
  gdidt_Struct(23),
  gdidt_Union(24),
  gdidt_Octet(25),
  gdidt_DevFuncRef(30);

  private final int m_Value;

  GDIDATATYPE(int value) {
    m_Value = value;
  }

  /** The coordinator's value of the constant. */
  public int value() {
    return m_Value;
  }
}
