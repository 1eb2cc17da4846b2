package gditest.jni;

import java.lang.reflect.Field;
import java.net.MalformedURLException;
import java.net.URL;
import java.net.URLClassLoader;
import java.nio.file.Path;
import java.util.Set;

/** Class loaders that hold the tolv22 classes apart from the test's own. */
final class TestLoaders {
  private TestLoaders() {
  }

  private static URL jar(String property) {
    try {
      return Path.of(System.getProperty(property)).toUri().toURL();
    } catch (MalformedURLException e) {
      throw new IllegalStateException(e);
    }
  }

  /** The tolv22 classes alone, under the platform loader. */
  static URLClassLoader child() {
    return new URLClassLoader("child", new URL[] {jar("gditest.tolv22.jar")}, ClassLoader.getPlatformClassLoader());
  }

  /** The tolv22 classes behind stand-ins of the test (a GDIDDReturn without its constructor). */
  static URLClassLoader withStubs() {
    return new URLClassLoader("stubs", new URL[] {jar("gditest.stubs.jar"), jar("gditest.tolv22.jar")},
                              ClassLoader.getPlatformClassLoader());
  }

  /** The tolv22 classes, some of them missing. */
  static URLClassLoader hiding(String... hidden) {
    Set<String> names = Set.of(hidden);
    return new URLClassLoader("hiding", new URL[] {jar("gditest.tolv22.jar")}, ClassLoader.getPlatformClassLoader()) {
      @Override
      protected Class<?> loadClass(String name, boolean resolve) throws ClassNotFoundException {
        if (names.contains(name)) {
          throw new ClassNotFoundException(name);
        }
        return super.loadClass(name, resolve);
      }
    };
  }

  /** An object of the loader's class, made with the constructor without arguments. */
  static Object instanceOf(ClassLoader loader, String className) throws ReflectiveOperationException {
    return loader.loadClass(className).getConstructor().newInstance();
  }

  /** m_NativeObjAddr of a peer of whichever loader. */
  static long nativeAddress(Object peer) throws ReflectiveOperationException {
    for (Class<?> type = peer.getClass(); type != null; type = type.getSuperclass()) {
      try {
        Field field = type.getDeclaredField("m_NativeObjAddr");
        field.setAccessible(true);
        return field.getLong(peer);
      } catch (NoSuchFieldException e) {
        continue;
      }
    }
    throw new NoSuchFieldException("m_NativeObjAddr");
  }
}
