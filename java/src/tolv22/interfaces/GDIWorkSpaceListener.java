package tolv22.interfaces;

import tolv22.errors.GDICOError;
import tolv22.types.GDIDDReturn;

/**
 * Receives what a workspace reports on the coordinator's own threads:
 * completions of asynchronous jobs, information reports, accepts and
 * exceptions. An exception thrown here is dropped.
 */
public interface GDIWorkSpaceListener {
  /** A write or read of a communication object has completed. */
  default void GDICOCBTC(GDIComObject comObject, GDIDDReturn result) {
  }

  /** An execution of an operation has completed. */
  default void GDICOCBTO(GDIOperation operation, GDIDDReturn result) {
  }

  /** A communication object reported a value. */
  default void GDICOCBDR(GDIComObject comObject, GDIDataBaseType value) {
  }

  /** The workspace reported an exception. */
  default void GDICOCBEX(GDICOError error) {
  }

  /** A communication object was accepted. */
  default void GDICOCBAC(GDIComObject comObject, GDIDataBaseType value) {
  }
}
