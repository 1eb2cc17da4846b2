package tolv22.interfaces;

/** Walks the members of a structure or union. */
public interface GDIDataTypeIterator extends GDIIterator<GDIDataBaseType> {}
