package tolv22.errors;

/** The native coordinator is not of the major version the binding needs. */
public class GDIVersionMismatch extends GDIError {
  private static final long serialVersionUID = 1L;

  public GDIVersionMismatch(String message) {
    super(message);
  }
}
