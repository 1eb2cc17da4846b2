package tolv22.interfaces;

/**
 * A described device function: its described communication objects and
 * operations.
 */
public interface DCDDeviceFunction extends DCDBaseItem {
  DCDComObjectIterator GDICOGetDCDComObjIterator();

  DCDOperationIterator GDICOGetDCDOperationIterator();
}
