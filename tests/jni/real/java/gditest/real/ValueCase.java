package gditest.real;

import static org.junit.jupiter.api.Assertions.assertNotNull;

import java.util.Arrays;
import java.util.function.BiConsumer;
import java.util.function.Function;
import tolv22.interfaces.GDIDataArray;
import tolv22.interfaces.GDIDataBaseType;
import tolv22.interfaces.GDIDataSequence;
import tolv22.interfaces.GDIDataStructure;
import tolv22.interfaces.GDIDataUnion;

/**
 * One member of a value on its way to the driver and back: where it lies
 * in its family's value, how the application sets it (once to the value
 * written, on the input, and once to another value, on the output, so that
 * only what the driver hands back can make the output right), and how it
 * reads, with what it must read after the trip.
 */
final class ValueCase {
  final String path;
  private final BiConsumer<GDIDataBaseType, Object> m_Set;
  final Object written;
  final Object other;
  private final Function<GDIDataBaseType, Object> m_Get;
  final Object read;

  @SuppressWarnings("unchecked")
  <V extends GDIDataBaseType, T> ValueCase(String path, BiConsumer<V, T> set, T written, T other,
                                           Function<V, Object> get, Object read) {
    this.path = path;
    m_Set = (value, content) -> set.accept((V) value, (T) content);
    this.written = written;
    this.other = other;
    m_Get = value -> get.apply((V) value);
    this.read = read;
  }

  void set(GDIDataBaseType family, Object content) {
    m_Set.accept(locate(family, path), content);
  }

  Object get(GDIDataBaseType family) {
    return m_Get.apply(locate(family, path));
  }

  @Override
  public String toString() {
    return path + " = " + text(written);
  }

  /** The value as text, cut after 80 characters. */
  static String text(Object value) {
    String text = Arrays.deepToString(new Object[] {value});
    text = text.substring(1, text.length() - 1);
    return text.length() > 80 ? text.substring(0, 80) + "..." : text;
  }

  /**
   * A member by its path below a value: names of structure and union
   * members joined by dots, "[i]" for element i of an array or sequence
   * (its own copy, GDIDATAGetCopySubTypeByIndex), "" for the value itself.
   */
  static GDIDataBaseType locate(GDIDataBaseType value, String path) {
    GDIDataBaseType at = value;
    for (String step : path.isEmpty() ? new String[0] : path.split("\\.")) {
      String name = step;
      int bracket = step.indexOf('[');
      if (bracket >= 0) {
        name = step.substring(0, bracket);
      }
      if (!name.isEmpty()) {
        at = at instanceof GDIDataUnion ? ((GDIDataUnion) at).GDIDATAGetSubvalueByName(name)
                                        : ((GDIDataStructure) at).GDIDATAGetSubvalueByName(name);
      }
      if (bracket >= 0) {
        long index = Long.parseLong(step.substring(bracket + 1, step.length() - 1));
        at = at instanceof GDIDataArray ? ((GDIDataArray) at).GDIDATAGetCopySubTypeByIndex(index)
                                        : ((GDIDataSequence) at).GDIDATAGetCopySubTypeByIndex(index);
      }
      assertNotNull(at, path);
    }
    return at;
  }
}
