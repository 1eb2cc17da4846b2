package tolv22.types;

/**
 * The error record of a call or of a completion as a value: the return
 * code, the qualifier, grade and code, and the text. All numbers 0 and an
 * empty text mean no error.
 */
public class GDIDDReturn {
  private final short m_Returncode;
  private final int m_Qual;
  private final int m_Grade;
  private final int m_Code;
  private final String m_Text;

  public GDIDDReturn(short returncode, int qual, int grade, int code, String text) {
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
}
