package gditest.wlanprobe;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import de.brevindal.merl.pelunt.quillvane.mirrin.SarvikProvider;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** The probe's natives over a scripted network. */
class SarvikTest {
  private static final long NO_INTERFACE = 4294967002L; // -294
  private static final long BAD_ADDRESS = 4294967295L; // -1
  private static final int ENODEV = 19;
  private static final int EACCES = 13;

  private final SarvikProvider m_probe = new SarvikProvider();

  @BeforeAll
  static void load() {
    FakeNetwork.load();
  }

  @BeforeEach
  void network() {
    FakeNetwork.reset();
    assertTrue(FakeNetwork.addRoute("127.0.2.10", 2));
    FakeNetwork.setInterface(2, "eth0", false, true, 0);
    assertTrue(FakeNetwork.addRoute("127.0.2.20", 3));
    FakeNetwork.setInterface(3, "wlan0", true, true, -57);
    assertTrue(FakeNetwork.addRoute("127.0.2.30", 4));
    FakeNetwork.setInterface(4, "wlan1", true, false, -70);
  }

  static Stream<Arguments> cases() {
    Runnable none = () -> { };
    return Stream.of(
        Arguments.of("not an address", "300.1.2.3", none, -1, BAD_ADDRESS, 0, NO_INTERFACE),
        Arguments.of("wired route", "127.0.2.10", none, 2, 0L, 0, NO_INTERFACE),
        Arguments.of("WLAN route, connected", "127.0.2.20", none, 1, 0L, -57, 0L),
        Arguments.of("WLAN route, not connected", "127.0.2.30", none, 1, 0L, 256, 0L),
        Arguments.of("no route", "127.0.2.99", none, -1, 1231L, 0, NO_INTERFACE),
        Arguments.of("null address", null, none, -1, NO_INTERFACE, 0, NO_INTERFACE),
        Arguments.of("no interface of the index", "127.0.2.20",
            (Runnable) () -> FakeNetwork.removeInterface(3), -1, 232L, 0, NO_INTERFACE),
        Arguments.of("interface query refused", "127.0.2.20",
            (Runnable) () -> FakeNetwork.fail(FakeNetwork.DESCRIBE, EACCES), -1, (long) EACCES, 0,
            NO_INTERFACE),
        Arguments.of("state query refused", "127.0.2.20",
            (Runnable) () -> FakeNetwork.fail(FakeNetwork.CONNECTED, ENODEV), 1, 0L, 0, (long) ENODEV),
        Arguments.of("no signal", "127.0.2.20",
            (Runnable) () -> FakeNetwork.fail(FakeNetwork.SIGNAL, 61), 1, 0L, 0, 61L));
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("cases")
  void initThenRssi(String name, String address, Runnable script, int init, long initError, int rssi,
      long rssiError) {
    script.run();
    assertEquals((byte) init, m_probe.init(address));
    assertEquals(initError, m_probe.getJniError());
    assertEquals(rssi, m_probe.getRssiValue());
    assertEquals(rssiError, m_probe.getJniError());
  }

  @Test
  void aFailingInitAfterAWlanInitLeavesNoInterfaceKept() {
    for (String address : new String[] {"300.1.2.3", "127.0.2.99", null, "127.0.2.10"}) {
      assertEquals(1, m_probe.init("127.0.2.20"));
      assertEquals(-57, m_probe.getRssiValue());
      m_probe.init(address);
      assertEquals(0, m_probe.getRssiValue(), String.valueOf(address));
      assertEquals(NO_INTERFACE, m_probe.getJniError(), String.valueOf(address));
    }
  }

  @Test
  void theKeptInterfaceIsTheProcesssAndFollowsTheLink() {
    assertEquals(1, m_probe.init("127.0.2.20"));
    SarvikProvider other = new SarvikProvider();
    assertEquals(-57, other.getRssiValue());
    assertEquals(0L, other.getJniError());
    FakeNetwork.setInterface(3, "wlan0", true, false, -57);
    assertEquals(256, other.getRssiValue());
    FakeNetwork.setInterface(3, "wlan0", true, true, -83);
    assertEquals(-83, m_probe.getRssiValue());
    FakeNetwork.setInterface(3, "wlan7", true, true, -83);
    assertEquals(0, m_probe.getRssiValue());
    assertEquals((long) ENODEV, m_probe.getJniError());
  }
}
