package tolv22.interfaces;

/** Walks the operations of a device function. */
public interface GDIOperationIterator extends GDIIterator<GDIOperation> {}
