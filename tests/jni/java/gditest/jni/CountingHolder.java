package gditest.jni;

import tolv22.errors.GDIErrorHolder;

/** An error holder that counts the binding's calls of set. */
public class CountingHolder extends GDIErrorHolder {
  private static final long serialVersionUID = 1L;

  public int sets;

  @Override
  public void set(short returncode, int qual, int grade, int code, String text) {
    ++sets;
    super.set(returncode, qual, grade, code, text);
  }
}
