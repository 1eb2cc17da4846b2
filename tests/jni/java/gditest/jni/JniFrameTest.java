package gditest.jni;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HexFormat;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;
import tolv22.internals.interfaces.IDCDModule;

/** The library frame: module information, beeper, trace registrations, texts to Java. */
class JniFrameTest {
  private final List<Long> m_items = new ArrayList<>();

  @BeforeEach
  void useApplicationLoader() {
    JniTestBed.useApplicationLoader();
  }

  @AfterEach
  void deleteItems() {
    m_items.forEach(FakeCoordinator::delete);
    JniTestBed.recordBeeps(false);
  }

  private long module(byte[] identifier) {
    long item = FakeCoordinator.newModule(identifier);
    m_items.add(item);
    return item;
  }

  @Test
  void moduleInformationIsOneTextWithItsKeysInTwentyColumns() {
    long first = JniTestBed.moduleInfoAddress();
    assertNotEquals(0L, first);
    assertEquals(first, JniTestBed.moduleInfoAddress(), "built once, kept");

    String text = JniTestBed.moduleInfo();
    assertTrue(text.endsWith("\n"));
    String[] lines = text.split("\n");
    assertEquals("", lines[2], "an empty line after the creation time");
    Map<String, String> values = new LinkedHashMap<>();
    for (String line : lines) {
      if (line.isEmpty()) {
        continue;
      }
      assertEquals(": ", line.substring(20, 22), line);
      values.put(line.substring(0, 20).strip(), line.substring(22));
    }
    assertEquals(List.of("Creation date", "Creation time", "Comments", "CompanyName", "FileDescription",
                         "FileVersion", "InternalName", "LegalCopyright", "OriginalFilename", "ProductName",
                         "ProductVersion", "SpecialBuild"),
                 new ArrayList<>(values.keySet()));
    assertEquals("2.14.0.0", values.get("FileVersion"));
    assertEquals("ASAM GDI4.2/4.3.2/4.4 TOLV22 JNI", values.get("Comments"));
    assertEquals("Library TOLV22 JNI GDI4.2/4.3.2/4.4", values.get("FileDescription"));
    assertEquals("TOLV22_JNI", values.get("InternalName"));
    assertEquals("tolv22_jni", values.get("OriginalFilename"));
    assertEquals("TOLV22 Java Native Interface", values.get("ProductName"));
    assertEquals("4.4.0.0", values.get("ProductVersion"));
    assertEquals("Release Build", values.get("SpecialBuild"));
    assertTrue(values.get("Creation time").matches("\\d\\d:\\d\\d:\\d\\d"));
    assertTrue(values.get("Creation date").matches("[A-Z][a-z]{2} [ \\d]\\d \\d{4}"));
  }

  @ParameterizedTest
  @CsvSource({"5, 0, 20, 20", "19, 19, 20, 20", "20, 20, 20, 20", "-7, 250, 20, 250", "440, -1, 440, 20",
              "2000, 300, 2000, 300"})
  void beepExRaisesEachArgumentBelowTwentyToTwenty(int frequency, int duration, int heard, int lasting) {
    JniTestBed.recordBeeps(true);
    tolv22.util.System.BeepEx(frequency, duration);
    assertArrayEquals(new int[] {heard, lasting}, JniTestBed.beeps());
  }

  @Test
  void beepIsAThousandHertzForATenthOfASecond() {
    JniTestBed.recordBeeps(true);
    tolv22.util.System.Beep();
    assertArrayEquals(new int[] {1000, 100}, JniTestBed.beeps());
  }

  @Test
  void withoutAHookABeepIsATraceLine() {
    long mark = JniTestBed.traceMark();
    tolv22.util.System.BeepEx(5, 0);
    assertTrue(JniTestBed.waitForTrace(mark, "JNI_System", "Beep", "Beep 20 Hz 20 ms"));
    assertTrue(JniTestBed.waitForTrace(mark, "JNI_System", "BeepEx", "-> Function Call"));
  }

  @Test
  void everyModuleRegistersWithTheTraceViewerWhileTheLibraryLoads() {
    assertEquals(72, JniTestBed.traceModuleCount());
    List<String> registrations = Arrays.asList(JniTestBed.traceRegistrations());
    assertEquals(72, registrations.size(), registrations.toString());
    for (String module : List.of("JNI_Exception 1000", "JNI_GDIDataArray 10", "JNI_GDIDataDoubleSequence 2",
                                 "JNI_DCDBaseItem 1", "JNI_GDIComObject 30", "JNI_GDIWorkSpaceIterator 2",
                                 "JNI_Util 10", "JNI_GDICoordinator 2", "JNI_ObjectMap 1000")) {
      assertTrue(registrations.contains(module), module);
    }
    for (String line : List.of("TRACE Module JNI_ObjectMap Version 1000", "TRACE Module JNI_DCDModule Version 0001",
                               "TRACE Module JNI_GDIComObject Version 0030",
                               "TRACE Module JNI_GDIDataSequence Version 0010")) {
      assertTrue(JniTestBed.waitForTrace(0, "", "", line), line);
    }
  }

  @Test
  void anExportTracesItsCallAndItsReturn() {
    long item = module("VD".getBytes());
    long mark = JniTestBed.traceMark();
    assertEquals("VD", new IDCDModule(item).GDICOGetIdentifier());
    assertTrue(JniTestBed.waitForTrace(mark, "JNI_DCDBaseItem", "GDICOGetIdentifier", "-> Function Call"));
    assertTrue(JniTestBed.waitForTrace(mark, "JNI_DCDBaseItem", "GDICOGetIdentifier", "<- Return"));
  }

  static Stream<Arguments> coordinatorTexts() {
    return Stream.of(
        Arguments.of("3f3f3fb043", "???\u00b0C"),            // a Latin-1 degree sign
        Arguments.of("54656d7020c3a4", "Temp \u00e4"),        // UTF-8 stays
        Arguments.of("e282ac", "\u20ac"),
        Arguments.of("f09f9880", "\ud83d\ude00"),             // beyond the basic plane
        Arguments.of("eda0bdedb880", "\ud83d\ude00"),         // Java's own form of it
        Arguments.of("c080", "\u0000"),                       // Java's own form of U+0000
        Arguments.of("c0", "\u00c0"),
        Arguments.of("e282", "\u00e2\u0082"),                 // a sequence cut short
        Arguments.of("ff41", "\u00ffA"),
        Arguments.of("", ""));
  }

  @ParameterizedTest
  @MethodSource("coordinatorTexts")
  void coordinatorBytesReachJavaAsAValidString(String hex, String expected) {
    long item = module(HexFormat.of().parseHex(hex));
    assertEquals(expected, new IDCDModule(item).GDICOGetIdentifier());
  }

  private static String jniName(String text) {
    return text.replace("_", "_1").replace('.', '_');
  }

  @Test
  void everyNativeMethodOfTheTolv22ClassesHasItsExport() throws IOException, ClassNotFoundException {
    List<String> missing = new ArrayList<>();
    int natives = 0;
    try (JarFile jar = new JarFile(System.getProperty("gditest.tolv22.jar"))) {
      for (JarEntry entry : jar.stream().toList()) {
        String path = entry.getName();
        if (!path.startsWith("tolv22/") || !path.endsWith(".class")) {
          continue;
        }
        String className = path.substring(0, path.length() - ".class".length()).replace('/', '.');
        for (Method method : Class.forName(className, false, getClass().getClassLoader()).getDeclaredMethods()) {
          if (Modifier.isNative(method.getModifiers())) {
            ++natives;
            String export = "Java_" + jniName(className) + "_" + jniName(method.getName());
            if (!JniTestBed.hasExport(export)) {
              missing.add(export);
            }
          }
        }
      }
    }
    assertEquals(List.of(), missing);
    assertEquals(204, natives, "the natives of the wrappers and of tolv22.util.System");
  }
}
