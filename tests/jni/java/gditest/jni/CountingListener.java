package gditest.jni;

import tolv22.interfaces.GDIComObject;
import tolv22.interfaces.GDIDataBaseType;
import tolv22.interfaces.GDIWorkSpaceListener;

/** Counts the information reports of a workspace (for the callback benchmark). */
public class CountingListener implements GDIWorkSpaceListener {
  public volatile long reports;

  @Override
  public void GDICOCBDR(GDIComObject comObject, GDIDataBaseType value) {
    ++reports;
  }
}
