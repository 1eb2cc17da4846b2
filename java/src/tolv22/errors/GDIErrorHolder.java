package tolv22.errors;

/**
 * An error holder: passed to a call that reaches a driver, it receives the
 * call's error record whatever the result, and is itself thrown when the
 * driver reports an error (coordinator result -1008).
 */
public class GDIErrorHolder extends GDIDDError {
  private static final long serialVersionUID = 1L;

  public GDIErrorHolder() {
    super((short) 0, 0, 0, 0, "");
  }

  /** Called by the binding with the error record of the call. */
  public void set(short returncode, int qual, int grade, int code, String text) {
    update(returncode, qual, grade, code, text);
  }
}
