package gditest.real;

import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.TestInstance;

/** A test class with a ValueDriver of its own, opened before its tests and closed after them. */
@TestInstance(TestInstance.Lifecycle.PER_CLASS)
abstract class WithValueDriver {
  ValueDriver m_Driver;

  @BeforeAll
  void openTheDriver() {
    m_Driver = ValueDriver.open();
  }

  @AfterAll
  void closeTheDriver() {
    m_Driver.close();
  }
}
