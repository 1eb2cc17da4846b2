package tolv22.internals.interfaces;

import tolv22.errors.GDICOError;
import tolv22.errors.GDIErrorHolder;
import tolv22.interfaces.GDIComObject;
import tolv22.interfaces.GDIDataBaseType;
import tolv22.interfaces.GDIDeviceConnection;
import tolv22.interfaces.GDIOperation;
import tolv22.interfaces.GDIWorkSpace;
import tolv22.interfaces.GDIWorkSpaceListener;
import tolv22.types.GDIDDReturn;
import tolv22.types.GDIIDENT;

/** The Java peer of a coordinator GDIWorkSpace. */
public class IGDIWorkSpace extends IDCDBaseItem implements GDIWorkSpace {
  public IGDIWorkSpace() {
  }

  public IGDIWorkSpace(long nativeObjAddr) {
    super(nativeObjAddr);
  }

  @Override
  public native void GDICOLoadDriver(String dcdFile, String driverFile, String language, GDIErrorHolder holder);

  @Override
  public native void GDICOUnloadDriver();

  @Override
  public native IGDIDeviceFunction GDICOGetDevFuncByName(String instanceName);

  @Override
  public native IGDIDevFuncIterator GDICOGetDevFuncIterator();

  @Override
  public native IGDIDeviceConnectionIterator GDICOGetDeviceConnectionIterator();

  @Override
  public native IDCDModuleIterator GDICOGetDCDModuleIterator();

  @Override
  public native GDIIDENT GDICODriverIdentify(GDIErrorHolder holder);

  @Override
  public native void GDICODeleteDeviceConnection(GDIDeviceConnection connection, GDIErrorHolder holder);

  @Override
  public native void GDICOExtendWorkspace(String macroFile, GDIErrorHolder holder);

  @Override
  public native GDIDDReturn GDICOGetGDIError(short qual, short grade, short code, char[] parameter);

  @Override
  public native void GDICOPrepareInstances(String macroFile, GDIErrorHolder holder);

  private volatile GDIWorkSpaceListener m_Listener;

  @Override
  public void setListener(GDIWorkSpaceListener listener) {
    m_Listener = listener;
  }

  /** Called by the binding on a thread of the coordinator. */
  public void GDICOCBTC(GDIComObject comObject, GDIDDReturn result) {
    GDIWorkSpaceListener listener = m_Listener;
    if (listener != null) {
      listener.GDICOCBTC(comObject, result);
    }
  }

  /** Called by the binding on a thread of the coordinator. */
  public void GDICOCBTO(GDIOperation operation, GDIDDReturn result) {
    GDIWorkSpaceListener listener = m_Listener;
    if (listener != null) {
      listener.GDICOCBTO(operation, result);
    }
  }

  /** Called by the binding on a thread of the coordinator. */
  public void GDICOCBDR(GDIComObject comObject, GDIDataBaseType value) {
    GDIWorkSpaceListener listener = m_Listener;
    if (listener != null) {
      listener.GDICOCBDR(comObject, value);
    }
  }

  /** Called by the binding on a thread of the coordinator. */
  public void GDICOCBEX(GDICOError error) {
    GDIWorkSpaceListener listener = m_Listener;
    if (listener != null) {
      listener.GDICOCBEX(error);
    }
  }

  /** Called by the binding on a thread of the coordinator. */
  public void GDICOCBAC(GDIComObject comObject, GDIDataBaseType value) {
    GDIWorkSpaceListener listener = m_Listener;
    if (listener != null) {
      listener.GDICOCBAC(comObject, value);
    }
  }
}
