package gditest.wlanprobe;

import static org.junit.jupiter.api.Assertions.assertEquals;

import de.brevindal.merl.pelunt.quillvane.mirrin.SarvikProvider;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/** libSarvik.so itself, on this machine's loopback route. */
class SarvikLoopbackTest {
  @BeforeAll
  static void load() {
    System.load(System.getProperty("gditest.sarvik.library"));
  }

  @ParameterizedTest
  @ValueSource(strings = {"127.0.0.1", "127.44.0.9"})
  void theLoopbackRouteIsNoWlan(String address) {
    SarvikProvider probe = new SarvikProvider();
    assertEquals(2, probe.init(address));
    assertEquals(0L, probe.getJniError());
    assertEquals(0, probe.getRssiValue());
    assertEquals(4294967002L, probe.getJniError());
    assertEquals(-1, probe.init("127.0.0.256"));
    assertEquals(4294967295L, probe.getJniError());
  }
}
