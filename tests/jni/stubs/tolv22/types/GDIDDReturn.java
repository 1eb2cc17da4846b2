package tolv22.types;

/** A stand-in that lacks the constructor the binding makes its values with. */
public class GDIDDReturn {
  public GDIDDReturn() {
  }
}
