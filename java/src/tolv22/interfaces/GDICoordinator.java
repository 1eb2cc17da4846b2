package tolv22.interfaces;

import tolv22.types.Version;

/** The coordinator: creates and deletes workspaces and reports versions. */
public interface GDICoordinator {
  GDIWorkSpace GDICOCreateGDIWorkSpace(long timeout);

  void GDICODeleteGDIWorkSpace(GDIWorkSpace workSpace);

  GDIWorkSpaceIterator GDICOGetGDIWorkSpaceIterator();

  void GDICOStartMonitor(String fileName);

  void GDICOStopMonitor();

  Version GDICOGetVersionOfCoordinatorJni();

  Version GDICOGetVersionOfCoordinatorNative();

  Version GDICOGetVersionOfPlatformAdapter();

  Version GDICOGetVersionOfDeviceDriver(String driverName, String dcdFile);

  Version GDICOGetVersionOfExtension(String extension);
}
