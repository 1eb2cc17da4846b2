package tolv22.errors;

/**
 * A driver error (coordinator result -1008): the error record the driver
 * filled, its text as the message.
 */
public class GDIDDError extends GDIError {
  private static final long serialVersionUID = 1L;

  private short m_Returncode;
  private int m_Qual;
  private int m_Grade;
  private int m_Code;
  private String m_Text;

  public GDIDDError(short returncode, int qual, int grade, int code, String text) {
    super(text);
    update(returncode, qual, grade, code, text);
  }

  /** Takes over the numbers and the text of an error record. */
  protected final void update(short returncode, int qual, int grade, int code, String text) {
    m_Returncode = returncode;
    m_Qual = qual;
    m_Grade = grade;
    m_Code = code;
    m_Text = text;
  }

  public short getReturncode() {
    return m_Returncode;
  }

  public int getQual() {
    return m_Qual;
  }

  public int getGrade() {
    return m_Grade;
  }

  public int getCode() {
    return m_Code;
  }

  public String getText() {
    return m_Text;
  }

  @Override
  public String getMessage() {
    return m_Text;
  }
}
