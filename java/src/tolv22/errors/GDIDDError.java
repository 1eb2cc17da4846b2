package tolv22.errors;

/**
 * A driver error (coordinator result -1008): the error record the driver
 * filled, its text as the message. The record's return code is the one
 * the driver's call returned; the coordinator's result is getErrorCode().
 */
public class GDIDDError extends GDIError {
  private static final long serialVersionUID = 1L;

  /** The coordinator's result of a call that a driver refused. */
  public static final short DRIVER_ERROR = -1008;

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

  /** The coordinator's 16-bit result this error stands for: -1008, as GDICOError.getErrorCode() gives others. */
  public short getErrorCode() {
    return DRIVER_ERROR;
  }

  /** The return code of the driver's call, from the error record. */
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
