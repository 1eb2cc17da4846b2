package tolv22.interfaces;

/** Walks the described operations of a described device function. */
public interface DCDOperationIterator extends GDIIterator<DCDOperation> {}
