package tolv22.interfaces;

/**
 * Walks a collection of the coordinator. The owner of the collection keeps
 * one walking position for all its callers: the first item restarts the
 * walk, each next item moves it on; null is the end of the walk.
 */
public interface GDIIterator<T> {
  T GDICOGetFirstItem();

  T GDICOGetNextItem();
}
