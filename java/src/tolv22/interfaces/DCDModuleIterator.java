package tolv22.interfaces;

/** Walks the described modules of a workspace. */
public interface DCDModuleIterator extends GDIIterator<DCDModule> {}
