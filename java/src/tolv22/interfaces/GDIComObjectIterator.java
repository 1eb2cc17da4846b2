package tolv22.interfaces;

/** Walks the communication objects of a device function. */
public interface GDIComObjectIterator extends GDIIterator<GDIComObject> {}
