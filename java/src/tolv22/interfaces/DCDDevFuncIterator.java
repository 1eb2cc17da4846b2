package tolv22.interfaces;

/** Walks the described device functions of a module. */
public interface DCDDevFuncIterator extends GDIIterator<DCDDeviceFunction> {}
