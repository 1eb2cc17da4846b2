package tolv22.interfaces;

/** A described operation. */
public interface DCDOperation extends DCDBaseItem {}
