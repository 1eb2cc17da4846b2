package tolv22.interfaces;

/** Walks the device connections of a workspace. */
public interface GDIDeviceConnectionIterator extends GDIIterator<GDIDeviceConnection> {}
