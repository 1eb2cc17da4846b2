package gditest.jni;

import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import tolv22.internals.interfaces.IGDICoordinator;

/**
 * The fixture of the value tests: a coordinator (so the enum tables exist), the application's class
 * loader for the binding, and fake objects that are deleted after each test.
 */
abstract class FakeValueTest {
  private final List<Long> m_items = new ArrayList<>();

  @BeforeAll
  static void makeTheCoordinator() {
    new IGDICoordinator();
  }

  @BeforeEach
  void useApplicationLoader() {
    JniTestBed.useApplicationLoader();
  }

  @AfterEach
  void deleteItems() {
    m_items.forEach(FakeCoordinator::delete);
  }

  /** A fake object deleted after the test. */
  long keep(long address) {
    m_items.add(address);
    return address;
  }

  /** A fake value of a type (arrays and sequences with their element type), deleted after the test. */
  long value(int type, int elementType) {
    return keep(FakeCoordinator.newValue(type, elementType));
  }
}
