// The binding's coordinator singleton: the one GDICoordinator that Java
// sees, created on first use under its lock and kept only when its major
// version is 1; the Java virtual machine for the engine callbacks; and the
// five engine callbacks, which find the workspace's Java peer in the object
// map and call the matching Java method on it from the engine's thread.
#pragma once

#include <jni.h>

#include <cstdint>

#include "TolvGDIRecords.h"

class GDICoordinator;
class GDIComObject;
class GDIOperation;
class GDIDataBaseType;
class GDIWorkSpace;

class CJNICoordinator {
 public:
  // The virtual machine JNI_OnLoad hands over.
  static void StoreJVM(JavaVM* vm);
  static JavaVM* GetJVM();
  // Stores the virtual machine of the environment when none is stored;
  // false when none is stored afterwards.
  static bool setJVM(JNIEnv* env);

  // The coordinator, created on first use. The enum tables are built with
  // the calling export's environment right after a coordinator of major
  // version 1 is made; any other version raises GDIVersionMismatch on that
  // environment, destroys the new coordinator and gives null (the next call
  // tries again).
  static GDICoordinator* GetCoordinator(JNIEnv* env);
  // Whether the last creation attempt found a wrong major version.
  static bool VersionMismatch();
  // Forgets the coordinator without destroying it (when the library unloads).
  static void Forget();

  // The calling thread's environment. A thread the virtual machine does
  // not know is attached, and attached is set; a thread already attached
  // (a Java thread inside an export, or one its owner attached) keeps its
  // state and attached stays false. Null when that fails.
  static JNIEnv* AttachThread(bool& attached);
  static void DetachThread();

  // The engine callbacks handed to GDICOCreateGDIWorkSpace.
  static void cbTransferCompleteCO(GDIComObject* comObject, GDIERROR error);
  static void cbTransferCompleteOP(GDIOperation* operation, GDIERROR error);
  static void cbDriverReport(GDIComObject* comObject, GDIDataBaseType* value);
  static void cbException(GDIWorkSpace* workSpace, int16_t code);
  static void cbAccept(GDIComObject* comObject, GDIDataBaseType* value);
};
