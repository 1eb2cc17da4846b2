package tolv22.interfaces;

/** Walks the device functions of a workspace. */
public interface GDIDevFuncIterator extends GDIIterator<GDIDeviceFunction> {}
