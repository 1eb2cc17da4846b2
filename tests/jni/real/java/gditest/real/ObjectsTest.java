package gditest.real;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;

import gditest.real.ValueDriver.Family;
import gditest.real.ValueDriver.Way;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import tolv22.enums.ACCEPTOCCURED;
import tolv22.enums.COMOBJECTTYPE;
import tolv22.enums.GDIACCRIGHTS;
import tolv22.enums.GDICOMMTYPE;
import tolv22.enums.INFREPORTOCCURED;
import tolv22.errors.GDIErrorHolder;
import tolv22.interfaces.DCDBaseItem;
import tolv22.interfaces.GDIComObject;
import tolv22.interfaces.GDIDataLong;
import tolv22.interfaces.GDIOperation;
import tolv22.interfaces.GDIWorkSpaceListener;
import tolv22.types.GDIDDReturn;
import tolv22.types.GDIIDENT;
import tolv22.types.GDISTAT;
import tolv22.types.Version;

/**
 * The coordinator's objects through the binding on the real coordinator:
 * versions, identities and status, instance names, identifiers and
 * parents, lookups by name, the communication object's properties, the
 * virtual device out of and back into its working state, and jobs asked
 * for asynchronously, whose completions reach the workspace's listener on
 * the coordinator's threads.
 */
class ObjectsTest extends WithValueDriver {
  private static int[] parts(Version version) {
    return new int[] {version.getFirst(), version.getSecond(), version.getThird(), version.getFourth()};
  }

  @Test
  void versionsOfTheBindingTheCoordinatorTheAdapterAndTheDriver() {
    assertArrayEquals(new int[] {2, 14, 0, 0}, parts(m_Driver.coordinator.GDICOGetVersionOfCoordinatorJni()));
    assertArrayEquals(new int[] {1, 5, 9, 0}, parts(m_Driver.coordinator.GDICOGetVersionOfCoordinatorNative()));
    assertEquals(4, m_Driver.coordinator.GDICOGetVersionOfPlatformAdapter().getFirst());
    assertEquals(4, m_Driver.coordinator.GDICOGetVersionOfExtension("ksv_paext_std_433").getFirst());
    assertArrayEquals(new int[] {1, 0, 0, 1},
        parts(m_Driver.coordinator.GDICOGetVersionOfDeviceDriver(ValueDriver.DRIVER, ValueDriver.DCD)));
  }

  @Test
  void identitiesAndStatus() {
    GDIIDENT driver = m_Driver.workSpace.GDICODriverIdentify(new GDIErrorHolder());
    assertEquals("GdiTestDriver43", driver.getDriverName());
    assertEquals(0x01000001L, driver.getDriverVersion());
    assertEquals("Test Vendor", driver.getFactory());
    GDIIDENT device = m_Driver.connection.GDICOVDIdentify(new GDIErrorHolder());
    assertEquals("GdiTestDriver43.TestDevice.ValuesVD", device.getDriverName());
    GDISTAT status = m_Driver.connection.GDICOVDStatus(new GDIErrorHolder());
    assertEquals(0, status.getReserved());
  }

  // Instance names, identifiers (the DCD names) and parents, each parent
  // object new, up to the workspace.
  @Test
  void namesIdentifiersAndParents() {
    GDIComObject attribute = m_Driver.attribute(Family.SCALARS);
    GDIOperation echo = m_Driver.echo();
    String[][] objects = {
        {m_Driver.connection.GDICOGetInstanceName(), m_Driver.connection.GDICOGetIdentifier()},
        {m_Driver.values.GDICOGetInstanceName(), m_Driver.values.GDICOGetIdentifier()},
        {attribute.GDICOGetInstanceName(), attribute.GDICOGetIdentifier()},
        {echo.GDICOGetInstanceName(), echo.GDICOGetIdentifier()}};
    assertArrayEquals(new String[][] {{"Values", ValueDriver.MODULE}, {"values", "Values"}, {"scalars", "scalars"},
        {"echo", "echo"}}, objects);
    assertEquals("values", attribute.GDIGetParentObject().GDICOGetInstanceName());
    assertEquals("values", echo.GDIGetParentObject().GDICOGetInstanceName());
    assertEquals("Values", m_Driver.values.GDIGetParentObject().GDICOGetInstanceName());
    assertEquals(m_Driver.workSpace.GDICOGetIdentifier(),
        m_Driver.connection.GDIGetParentObject().GDICOGetIdentifier());
    DCDBaseItem[] found = {m_Driver.workSpace.GDICOGetDevFuncByName("values"),
        m_Driver.values.GDICOGetComObjectByName("scalars"), m_Driver.values.GDICOGetOperationByName("echo")};
    assertArrayEquals(new String[] {"Values", "scalars", "echo"},
        java.util.Arrays.stream(found).map(DCDBaseItem::GDICOGetIdentifier).toArray());
    assertEquals(COMOBJECTTYPE.gdicot_Attribute, attribute.GDICOGetType());
    assertEquals(GDIACCRIGHTS.gdiarReadWrite, attribute.GDICOGetAccessRights());
    assertEquals(ACCEPTOCCURED.gdiac_noAccept, attribute.GDICOAcceptOccured());
    assertEquals(INFREPORTOCCURED.gdiir_noInfReport, attribute.GDICOInfReportOccured());
  }

  // Out of the working state and into it again: the values still travel.
  @Test
  void theVirtualDeviceStopsWorkingAndWorksAgain() {
    m_Driver.connection.GDICOStopWorking(new GDIErrorHolder());
    m_Driver.connection.GDICOCheckVDPreparation(new GDIErrorHolder());
    GDIDataLong input = (GDIDataLong) ValueDriver.member(m_Driver.input(Way.ATTRIBUTE, Family.SCALARS), "l");
    input.GDIDATASetLongValue(-77);
    m_Driver.travel(Way.ATTRIBUTE, Family.SCALARS);
    assertEquals(-77, ((GDIDataLong) ValueDriver.member(m_Driver.output(Way.ATTRIBUTE, Family.SCALARS), "l"))
        .GDIDATAGetLongValue());
  }

  // A write, a read and an execute asked for asynchronously answer
  // gdictASYNC; each completes through the workspace's listener, on a
  // thread of the coordinator, with an empty error record; the read's
  // output then holds what the write took.
  @Test
  void asynchronousJobsCompleteThroughTheListener() throws InterruptedException {
    BlockingQueue<String> completions = new LinkedBlockingQueue<>();
    String caller = Thread.currentThread().getName();
    m_Driver.workSpace.setListener(new GDIWorkSpaceListener() {
      @Override
      public void GDICOCBTC(GDIComObject comObject, GDIDDReturn result) {
        completions.add(completion(comObject, result, caller));
      }

      @Override
      public void GDICOCBTO(GDIOperation operation, GDIDDReturn result) {
        completions.add(completion(operation, result, caller));
      }
    });
    try {
      GDIComObject attribute = m_Driver.attribute(Family.SCALARS);
      ((GDIDataLong) ValueDriver.member(m_Driver.input(Way.ATTRIBUTE, Family.SCALARS), "l")).GDIDATASetLongValue(991);
      assertEquals(GDICOMMTYPE.gdictASYNC, attribute.GDICOWrite(GDICOMMTYPE.gdictASYNC, new GDIErrorHolder()));
      assertEquals("scalars 0 0 0 0  on another thread", completions.poll(30, TimeUnit.SECONDS));
      assertEquals(GDICOMMTYPE.gdictASYNC, attribute.GDICORead(GDICOMMTYPE.gdictASYNC, new GDIErrorHolder()));
      assertEquals("scalars 0 0 0 0  on another thread", completions.poll(30, TimeUnit.SECONDS));
      assertEquals(991, ((GDIDataLong) ValueDriver.member(m_Driver.output(Way.ATTRIBUTE, Family.SCALARS), "l"))
          .GDIDATAGetLongValue());
      assertEquals(GDICOMMTYPE.gdictASYNC, m_Driver.echo().GDICOExecute(GDICOMMTYPE.gdictASYNC, new GDIErrorHolder()));
      assertEquals("echo 0 0 0 0  on another thread", completions.poll(30, TimeUnit.SECONDS));
    } finally {
      m_Driver.workSpace.setListener(null);
    }
  }

  // What the callback saw, as text: an exception thrown in a callback
  // never reaches the test.
  private static String completion(DCDBaseItem object, GDIDDReturn result, String caller) {
    return object.GDICOGetIdentifier() + " " + result.getReturncode() + " " + result.getQual() + " "
        + result.getGrade() + " " + result.getCode() + " " + result.getText() + " on "
        + (caller.equals(Thread.currentThread().getName()) ? "the caller's thread" : "another thread");
  }
}
