package tolv22.types;

/**
 * The status of a virtual device: its log, phys and phase words, a reserved
 * word, the qualifier, grade and code of its last error, and the status text.
 */
public class GDISTAT {
  private final short m_Log;
  private final short m_Phys;
  private final short m_Phase;
  private final short m_Reserved;
  private final int m_Qual;
  private final int m_Grade;
  private final int m_Code;
  private final String m_Text;

  public GDISTAT(short log, short phys, short phase, short reserved, int qual, int grade, int code, String text) {
    m_Log = log;
    m_Phys = phys;
    m_Phase = phase;
    m_Reserved = reserved;
    m_Qual = qual;
    m_Grade = grade;
    m_Code = code;
    m_Text = text;
  }

  /** The form with a native address, which the record does not use. */
  public GDISTAT(long nativeObjAddr, short log, short phys, short phase, short reserved, int qual, int grade,
                 int code, String text) {
    this(log, phys, phase, reserved, qual, grade, code, text);
  }

  public short getLog() {
    return m_Log;
  }

  public short getPhys() {
    return m_Phys;
  }

  public short getPhase() {
    return m_Phase;
  }

  public short getReserved() {
    return m_Reserved;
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
