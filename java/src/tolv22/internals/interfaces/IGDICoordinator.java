package tolv22.internals.interfaces;

import tolv22.interfaces.GDICoordinator;
import tolv22.interfaces.GDIWorkSpace;
import tolv22.internals.NativeLibrary;
import tolv22.types.Version;

/**
 * The Java side of the one native coordinator. Making an object loads the
 * binding, makes the coordinator on first use and checks its version;
 * the class loader of this class is the one the binding finds every Java
 * class through.
 */
public class IGDICoordinator implements GDICoordinator {
  static {
    NativeLibrary.load();
  }

  public IGDICoordinator() {
    CreateObject();
  }

  /** Makes the native coordinator on first use; answers the binding's version. */
  public native long CreateObject();

  @Override
  public IGDIWorkSpace GDICOCreateGDIWorkSpace(long timeout) {
    return IGDICOCreateGDIWorkSpace(timeout);
  }

  /** The workspace with the time-out of its driver calls in milliseconds (low 32 bits). */
  public native IGDIWorkSpace IGDICOCreateGDIWorkSpace(long timeout);

  @Override
  public native void GDICODeleteGDIWorkSpace(GDIWorkSpace workSpace);

  @Override
  public native IGDIWorkSpaceIterator GDICOGetGDIWorkSpaceIterator();

  @Override
  public native void GDICOStartMonitor(String fileName);

  @Override
  public native void GDICOStopMonitor();

  @Override
  public native Version GDICOGetVersionOfCoordinatorJni();

  @Override
  public native Version GDICOGetVersionOfCoordinatorNative();

  @Override
  public native Version GDICOGetVersionOfPlatformAdapter();

  @Override
  public native Version GDICOGetVersionOfDeviceDriver(String driverName, String dcdFile);

  @Override
  public native Version GDICOGetVersionOfExtension(String extension);
}
