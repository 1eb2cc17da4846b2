package tolv22.interfaces;

/**
 * Walks the described communication objects of a described device function.
 */
public interface DCDComObjectIterator extends GDIIterator<DCDComObject> {}
