package tolv22.types;

/** A version of four parts, each an unsigned 16-bit number. */
public class Version {
  private final short m_First;
  private final short m_Second;
  private final short m_Third;
  private final short m_Fourth;

  public Version(short first, short second, short third, short fourth) {
    m_First = first;
    m_Second = second;
    m_Third = third;
    m_Fourth = fourth;
  }

  /** The form with a native address, which a version does not use. */
  public Version(long nativeObjAddr, short first, short second, short third, short fourth) {
    this(first, second, third, fourth);
  }

  public int getFirst() {
    return Short.toUnsignedInt(m_First);
  }

  public int getSecond() {
    return Short.toUnsignedInt(m_Second);
  }

  public int getThird() {
    return Short.toUnsignedInt(m_Third);
  }

  public int getFourth() {
    return Short.toUnsignedInt(m_Fourth);
  }

  @Override
  public String toString() {
    return getFirst() + "." + getSecond() + "." + getThird() + "." + getFourth();
  }
}
