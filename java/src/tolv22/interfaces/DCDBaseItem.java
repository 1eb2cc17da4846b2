package tolv22.interfaces;

/** Everything the coordinator describes or creates has an identifier. */
public interface DCDBaseItem {
  String GDICOGetIdentifier();
}
