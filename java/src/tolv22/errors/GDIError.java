package tolv22.errors;

/**
 * A failure that the binding itself detected: a Java object without its
 * native object, a missing class, method or field, an unexpected exception
 * in native code. The message says where, in the form
 * "PREFIX (Class::Method) : text".
 */
public class GDIError extends RuntimeException {
  private static final long serialVersionUID = 1L;

  public GDIError(String message) {
    super(message);
  }
}
