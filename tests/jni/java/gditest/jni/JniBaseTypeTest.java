package gditest.jni;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotSame;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;
import tolv22.enums.DATAINSTANCEVERSION;
import tolv22.enums.GDIDATATYPE;
import tolv22.errors.GDICOError;
import tolv22.errors.GDIError;
import tolv22.internals.interfaces.IGDIDataBaseType;
import tolv22.internals.interfaces.IGDIDataDevFuncReference;
import tolv22.internals.interfaces.IGDIDeviceFunction;

/** What every value answers, and device-function references. */
class JniBaseTypeTest extends FakeValueTest {
  @ParameterizedTest
  @CsvSource({"21, gdidt_Sequence", "23, gdidt_Struct", "25, gdidt_Octet", "0, noDefinition"})
  void theTypeIsTheConstantOfTheValuesType(int type, GDIDATATYPE expected) {
    assertSame(expected, new IGDIDataBaseType(keep(FakeCoordinator.newValue(type, 0))).GDIDATAGetType());
  }

  @Test
  void ordinalValueAndInstanceVersionComeFromTheValue() {
    long member = keep(FakeCoordinator.newValue(3, 0));
    FakeCoordinator.setNumbers(member, "GDIDATAGetOrdValue", new long[] {2});
    FakeCoordinator.setNumbers(member, "GDIDATAGetInstanceVersion", new long[] {4});
    IGDIDataBaseType value = new IGDIDataBaseType(member);
    assertEquals(2L, value.GDIDATAGetOrdValue());
    assertSame(DATAINSTANCEVERSION.div_InValue, value.GDIDATAGetInstanceVersion());
    FakeCoordinator.setNumbers(member, "GDIDATAGetOrdValue", new long[] {0xFFFFFFFFL});
    assertEquals(0xFFFFFFFFL, value.GDIDATAGetOrdValue(), "zero-extended");
  }

  @Test
  void serializeIsTheObjectItself() {
    IGDIDataBaseType value = new IGDIDataBaseType(keep(FakeCoordinator.newValue(3, 0)));
    assertSame(value, value.serialize());
    assertEquals("JNI (GDIDataBaseType::serialize) : Missing mapped native object (GDIDataBaseType)",
                 assertThrows(GDIError.class, () -> new IGDIDataBaseType().serialize()).getMessage());
  }

  @ParameterizedTest
  @ValueSource(booleans = {true, false})
  void theRawByteAccessIsNotOffered(boolean withAddress) {
    IGDIDataBaseType value = withAddress ? new IGDIDataBaseType(keep(FakeCoordinator.newValue(3, 0)))
                                         : new IGDIDataBaseType();
    assertEquals("JNI : Function not yet implemented",
                 assertThrows(GDIError.class, () -> value.GDIDATASetValue(0)).getMessage());
    assertEquals("JNI : Function not yet implemented",
                 assertThrows(GDIError.class, value::GDIDATAGetValue).getMessage());
  }

  @Test
  void aValueWithoutAddressRaisesTheTextOfTheExport() {
    IGDIDataBaseType none = new IGDIDataBaseType();
    assertEquals("JNI (GDIDataBaseType::GDIDATAGetType) : Missing mapped native object (GDIDataBaseType)",
                 assertThrows(GDIError.class, none::GDIDATAGetType).getMessage());
    assertEquals("JNI (GDIDataBaseType::GDIDATAGetOrdValue) : Missing mapped native object (GDIDataBaseType)",
                 assertThrows(GDIError.class, none::GDIDATAGetOrdValue).getMessage());
    assertEquals("JNI (GDIDataBaseType::GDIDATAGetInstanceVersion) : Missing mapped native object (GDIDataBaseType)",
                 assertThrows(GDIError.class, none::GDIDATAGetInstanceVersion).getMessage());
  }

  @Test
  void aReferenceIsSetReadAndClearedThroughDeviceFunctionWrappers() {
    long function = keep(FakeCoordinator.newObject("GDIDeviceFunction", 0));
    long address = keep(FakeCoordinator.newValue(30, 0));
    IGDIDataDevFuncReference reference = new IGDIDataDevFuncReference(address);
    assertNull(reference.GDIDATAGetDevFunc(), "no device function referred to");

    reference.GDIDATASetDevFunc(new IGDIDeviceFunction(function));
    IGDIDeviceFunction first = reference.GDIDATAGetDevFunc();
    IGDIDeviceFunction second = reference.GDIDATAGetDevFunc();
    assertNotSame(first, second);
    assertEquals(function, JniTestBed.addressOf(first));
    assertEquals(function, JniTestBed.addressOf(second));

    assertEquals("JNI (GDIDataDevFuncReference::GDIDATASetDevFunc) : Missing mapped native object (GDIDeviceFunction)",
                 assertThrows(GDIError.class, () -> reference.GDIDATASetDevFunc(new IGDIDeviceFunction())).getMessage());
    assertEquals(function, JniTestBed.addressOf(reference.GDIDATAGetDevFunc()), "left as it was");

    reference.GDIDATASetDevFunc(null);
    assertNull(reference.GDIDATAGetDevFunc());

    FakeCoordinator.setResult(address, "GDIDATASetDevFunc", (short) -1021);
    assertEquals(-1021, assertThrows(GDICOError.class, () -> reference.GDIDATASetDevFunc(null)).getErrorCode());
    assertEquals("JNI (GDIDataDevFuncReference::GDIDATAGetDevFunc) : Missing mapped native object (GDIDataDevFuncReference)",
                 assertThrows(GDIError.class, () -> new IGDIDataDevFuncReference().GDIDATAGetDevFunc()).getMessage());
  }
}
