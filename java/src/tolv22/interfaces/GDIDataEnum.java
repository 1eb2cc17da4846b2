package tolv22.interfaces;

import tolv22.types.GDIENUMERATIONMEMBER;

/**
 * An enumeration value: read and set as a short, and the members of its
 * type.
 */
public interface GDIDataEnum extends GDIDataShort {
  /** The first member of the enumeration type, or null when it has none. */
  GDIENUMERATIONMEMBER GDIDATAGetFirstElement();

  /** The member after the one returned last, or null after the last. */
  GDIENUMERATIONMEMBER GDIDATAGetNextElement();
}
