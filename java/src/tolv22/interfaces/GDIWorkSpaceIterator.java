package tolv22.interfaces;

/** Walks the workspaces of the coordinator. */
public interface GDIWorkSpaceIterator extends GDIIterator<GDIWorkSpace> {}
