package gditest.real;

import static org.junit.jupiter.api.Assertions.assertNotNull;

import java.util.HashMap;
import java.util.Map;
import tolv22.enums.GDICOMMTYPE;
import tolv22.errors.GDIErrorHolder;
import tolv22.interfaces.DCDModule;
import tolv22.interfaces.DCDModuleIterator;
import tolv22.interfaces.GDIComObject;
import tolv22.interfaces.GDIDataBaseType;
import tolv22.interfaces.GDIDataStructure;
import tolv22.interfaces.GDIDeviceConnection;
import tolv22.interfaces.GDIDeviceFunction;
import tolv22.interfaces.GDIOperation;
import tolv22.interfaces.GDIWorkSpace;
import tolv22.internals.interfaces.IGDICoordinator;

/**
 * The real coordinator (libTOLV22_JNI.so on libTOLV22EngineAll.so) with the
 * test driver's value module loaded: a workspace, a connection of module
 * TestValues and one Values device function, whose attributes keep what is
 * written to them and whose operation "echo" hands its input back.
 *
 * <p>A value travels one of two ways (Way): through an attribute (written,
 * then read back) or through the operation (its input member of TAll
 * executed into its output member).
 */
final class ValueDriver implements AutoCloseable {
  static final String DCD = System.getProperty("gditest.values.dcd");
  static final String DRIVER = System.getProperty("gditest.values.driver");
  static final String MODULE = "TestValues";

  /** The attribute of each family of values and its member in TAll. */
  enum Family {
    SCALARS("scalars", "tScalars"),
    ARRAYS("arrays", "tArrays"),
    SEQUENCES("sequences", "tSequences"),
    COMPOSITE("composite", "tComposite");

    final String attribute;
    final String member;

    Family(String attribute, String member) {
      this.attribute = attribute;
      this.member = member;
    }
  }

  /** How a value reaches the driver and comes back. */
  enum Way {
    ATTRIBUTE,
    OPERATION
  }

  final IGDICoordinator coordinator;
  final GDIWorkSpace workSpace;
  final GDIDeviceConnection connection;
  final GDIDeviceFunction values;
  private final Map<String, GDIComObject> m_Attributes = new HashMap<>();
  private GDIOperation m_Echo;

  private ValueDriver() {
    coordinator = new IGDICoordinator();
    workSpace = coordinator.GDICOCreateGDIWorkSpace(30000);
    workSpace.GDICOLoadDriver(DCD, DRIVER, "en_US", new GDIErrorHolder());
    connection = module(MODULE).GDICOCreateDeviceConnection("Values", null, new GDIErrorHolder());
    values = connection.GDICOCreateDeviceFunction("Values", "values", null, new GDIErrorHolder());
    connection.GDICOCheckVDPreparation(new GDIErrorHolder());
  }

  static ValueDriver open() {
    return new ValueDriver();
  }

  DCDModule module(String name) {
    DCDModuleIterator modules = workSpace.GDICOGetDCDModuleIterator();
    for (DCDModule module = modules.GDICOGetFirstItem(); module != null; module = modules.GDICOGetNextItem()) {
      if (name.equals(module.GDICOGetIdentifier())) {
        return module;
      }
    }
    throw new AssertionError("the description has no module " + name);
  }

  /** The attribute of the family, created on first use. */
  GDIComObject attribute(Family family) {
    return m_Attributes.computeIfAbsent(family.attribute,
        name -> values.GDICOCreateComObject(name, name, new GDIErrorHolder()));
  }

  /** The operation "echo", created on first use. */
  GDIOperation echo() {
    if (m_Echo == null) {
      m_Echo = values.GDICOCreateOperation("echo", "echo", new GDIErrorHolder());
    }
    return m_Echo;
  }

  /** The value of the family that the application sets before it travels. */
  GDIDataBaseType input(Way way, Family family) {
    return way == Way.ATTRIBUTE ? attribute(family).GDICOGetInputParameterData()
                                : member(echo().GDICOGetInputParameterData(), family.member);
  }

  /** The value of the family as it came back. */
  GDIDataBaseType output(Way way, Family family) {
    return way == Way.ATTRIBUTE ? attribute(family).GDICOGetOutputParameterData()
                                : member(echo().GDICOGetOutputParameterData(), family.member);
  }

  /** The value goes to the driver and comes back, synchronously. */
  void travel(Way way, Family family) {
    if (way == Way.ATTRIBUTE) {
      attribute(family).GDICOWrite(GDICOMMTYPE.gdictSYNC, new GDIErrorHolder());
      attribute(family).GDICORead(GDICOMMTYPE.gdictSYNC, new GDIErrorHolder());
    } else {
      echo().GDICOExecute(GDICOMMTYPE.gdictSYNC, new GDIErrorHolder());
    }
  }

  static GDIDataBaseType member(GDIDataBaseType structure, String name) {
    GDIDataBaseType member = ((GDIDataStructure) structure).GDIDATAGetSubvalueByName(name);
    assertNotNull(member, name);
    return member;
  }

  @Override
  public void close() {
    try {
      connection.GDICODeleteDeviceFunction(values, new GDIErrorHolder());
      workSpace.GDICODeleteDeviceConnection(connection, new GDIErrorHolder());
      workSpace.GDICOUnloadDriver();
    } finally {
      coordinator.GDICODeleteGDIWorkSpace(workSpace);
    }
  }
}
