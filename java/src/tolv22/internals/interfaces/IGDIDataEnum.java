package tolv22.internals.interfaces;

import tolv22.interfaces.GDIDataEnum;
import tolv22.types.GDIENUMERATIONMEMBER;

/** The Java peer of a coordinator GDIDataEnum. */
public class IGDIDataEnum extends IGDIDataShort implements GDIDataEnum {
  public IGDIDataEnum() {
  }

  public IGDIDataEnum(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public native GDIENUMERATIONMEMBER GDIDATAGetFirstElement();

  @Override
  public native GDIENUMERATIONMEMBER GDIDATAGetNextElement();
}
