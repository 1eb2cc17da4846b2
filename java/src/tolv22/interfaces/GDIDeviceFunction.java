package tolv22.interfaces;

import tolv22.errors.GDIErrorHolder;

/** A device function on a device connection. */
public interface GDIDeviceFunction extends DCDDeviceFunction {
  GDIComObject GDICOCreateComObject(String name, String instanceName, GDIErrorHolder holder);

  GDIOperation GDICOCreateOperation(String name, String instanceName, GDIErrorHolder holder);

  GDIComObject GDICOGetComObjectByName(String instanceName);

  GDIComObjectIterator GDICOGetComObjectIterator();

  GDIOperation GDICOGetOperationByName(String instanceName);

  GDIOperationIterator GDICOGetOperationIterator();

  GDIDeviceConnection GDIGetParentObject();

  String GDICOGetInstanceName();
}
