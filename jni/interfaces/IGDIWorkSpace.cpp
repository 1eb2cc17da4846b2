// tolv22.internals.interfaces.IGDIWorkSpace: the driver of a workspace,
// the walks over its modules, connections and device functions, macro
// files, driver identification, deletion of a connection and the DIT text
// of an error triple.
#include <jni.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "JNIExport.h"
#include "JNILocalObj.h"
#include "JNIText.h"
#include "TolvGDIObjAPI.h"
#include "errors/JNIGDIDDError.h"

namespace {

// Gives Java access to a workspace: loading and identifying the driver, running macro files,
// finding device functions, handing out iterators, deleting a connection and looking up an error
// text. Each export resolves the native workspace first, converts its Java arguments next and only
// then calls the coordinator, so a bad argument ends the call early. MacroCall is the shared body
// of the two macro file exports, which differ in the member function and the alignment. The
// results leave as Java objects that are built only after the return code was checked.
constexpr const char* kClass = "GDIWorkSpace";
constexpr uint16_t kAlignmentDriver = 1;       // TeAligmentSetting eAlignmentDriver
constexpr uint16_t kPrepareAlignment = 1;      // a prepared driver's blocks are byte-packed
constexpr uint16_t kExtendAlignment = 0;       // an extension keeps the preparation's alignment

// Takes the record by a non-const reference because it writes the terminators into it. The last
// byte of each text is given up, so a name that fills its field is cut by one character and does
// not run on into the next field.
jobject MakeIdent(JNIEnv* env, GDIIDENT& ident) {
  ident.DriverName[sizeof ident.DriverName - 1] = '\0';
  ident.Factory[sizeof ident.Factory - 1] = '\0';
  // The values must keep this order, as the wrapper's letters stand for number, text, number,
  // text.
  CJNILocalObj_lsls made(env, "tolv22/types/GDIIDENT", nullptr, ident.DeviceVersion, ident.DriverName,
                         ident.DriverVersion, ident.Factory);
  return made.Detach();
}

// A call with a macro file and an error record.
void MacroCall(JNIEnv* env, jobject self, jstring macroFile, jobject holder, const char* method,
               uint16_t alignment, int16_t (GDIWorkSpace::*call)(const char*, GDIERROR*, uint16_t)) {
  // The method name is a parameter so that the calling export is named, not this helper.
  CJNIExport export_(env, g_Trace_JNI_GDIWorkSpace, kClass, method, __LINE__);
  export_.SetUnexpectedTail(CJNIExport::kTwoBlanksTail, JNI_LOG_EXCEPTION);
  export_.RunVoid([&] {
    GDIWorkSpace* const workspace = export_.Object<GDIWorkSpace>(self);
    if (workspace == nullptr) {
      return;
    }
    std::string file;
    // A file name that does not convert ends the call before the workspace is changed.
    if (!export_.Text(macroFile, file)) {
      return;
    }
    GDIERROR error{};
    // The alignment is passed through unchanged. The boolean result is not needed, as nothing
    // follows, but Succeeded still has to get the code, the record and the holder.
    export_.Succeeded((workspace->*call)(file.c_str(), &error, alignment), error, holder);
  });
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_tolv22_internals_interfaces_IGDIWorkSpace_GDICOLoadDriver(JNIEnv* env, jobject self,
                                                                                     jstring dcdFile,
                                                                                     jstring driverFile,
                                                                                     jstring language,
                                                                                     jobject holder) {
  CJNIExport call(env, g_Trace_JNI_GDIWorkSpace, kClass, "IGDICOLoadDriver", __LINE__);
  call.SetUnexpectedTail("throws an unexpected exception.", JNI_LOG_EXCEPTION);
  call.RunVoid([&] {
    GDIWorkSpace* const workspace = call.Object<GDIWorkSpace>(self);
    if (workspace == nullptr) {
      return;
    }
    std::string dcd;
    std::string driver;
    std::string dit;
    // The three texts are converted from left to right and the first failure stops the rest, so
    // the driver is loaded with all three or not at all.
    if (!call.Text(dcdFile, dcd) || !call.Text(driverFile, driver) || !call.Text(language, dit)) {
      return;
    }
    GDIERROR error{};
    // The texts go in the order DCD file, driver file, language. All three are plain C strings, so
    // swapping two of them would still compile.
    call.Succeeded(workspace->GDICOLoadDriver(dcd.c_str(), driver.c_str(), dit.c_str(), &error, kAlignmentDriver),
                   error, holder);
  });
}

JNIEXPORT void JNICALL Java_tolv22_internals_interfaces_IGDIWorkSpace_GDICOUnloadDriver(JNIEnv* env, jobject self) {
  CJNIExport call(env, g_Trace_JNI_GDIWorkSpace, kClass, "GDICOUnloadDriver", __LINE__);
  call.SetUnexpectedTail("throws an unexpected exception.", JNI_LOG_EXCEPTION);
  call.RunVoid([&] {
    GDIWorkSpace* const workspace = call.Object<GDIWorkSpace>(self);
    if (workspace != nullptr) {
      // Unloading fills no error record and the Java method has no holder, so the return code is
      // all that is reported.
      call.Succeeded(workspace->GDICOUnloadDriver());
    }
  });
}

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDIWorkSpace_GDICOGetDevFuncByName(JNIEnv* env,
                                                                                              jobject self,
                                                                                              jstring instanceName) {
  CJNIExport call(env, g_Trace_JNI_GDIWorkSpace, kClass, "GDICOGetDevFuncByName", __LINE__);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    GDIWorkSpace* const workspace = call.Object<GDIWorkSpace>(self);
    if (workspace == nullptr) {
      return nullptr;
    }
    std::string name;
    GDIDeviceFunction* function = nullptr;
    // The pointer is tested only after the name was converted and the lookup succeeded.
    if (!call.Text(instanceName, name) ||
        !call.Succeeded(workspace->GDICOGetDevFuncByName(name.c_str(), function)) ||
        !call.NotNull(function)) {
      return nullptr;
    }
    // Goes through WrapMapped, whereas the lookups by name on a device function use Wrap and so
    // make a new peer each time.
    return call.WrapMapped("GDIDeviceFunction", function);
  });
}

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDIWorkSpace_GDICOGetDevFuncIterator(JNIEnv* env,
                                                                                                jobject self) {
  CJNIExport call(env, g_Trace_JNI_GDIWorkSpace, kClass, "GDICOGetDevFuncIterator", __LINE__);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    GDIWorkSpace* const workspace = call.Object<GDIWorkSpace>(self);
    if (workspace == nullptr) {
      return nullptr;
    }
    GDIDevFuncIterator* iterator = nullptr;
    // Two different failures are told apart: an error code goes to Succeeded, a success without an
    // iterator to NotNull.
    if (!call.Succeeded(workspace->GDICOGetDevFuncIterator(iterator)) || !call.NotNull(iterator)) {
      return nullptr;
    }
    // Only the iterator is handed out. The items are fetched by its own exports, where the end of
    // the walk is a null item and not an error.
    return call.Wrap("GDIDevFuncIterator", iterator);
  });
}

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDIWorkSpace_GDICOGetDeviceConnectionIterator(
    JNIEnv* env, jobject self) {
  CJNIExport call(env, g_Trace_JNI_GDIWorkSpace, kClass, "GDICOGetDeviceConnectionIterator", __LINE__);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    GDIWorkSpace* const workspace = call.Object<GDIWorkSpace>(self);
    if (workspace == nullptr) {
      return nullptr;
    }
    GDIDeviceConnectionIterator* iterator = nullptr;
    if (!call.Succeeded(workspace->GDICOGetDeviceConnectionIterator(iterator)) || !call.NotNull(iterator)) {
      return nullptr;
    }
    return call.Wrap("GDIDeviceConnectionIterator", iterator);
  });
}

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDIWorkSpace_GDICOGetDCDModuleIterator(JNIEnv* env,
                                                                                                  jobject self) {
  CJNIExport call(env, g_Trace_JNI_GDIWorkSpace, kClass, "GDICOGetDCDModuleIterator", __LINE__);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    GDIWorkSpace* const workspace = call.Object<GDIWorkSpace>(self);
    if (workspace == nullptr) {
      return nullptr;
    }
    DCDModuleIterator* iterator = nullptr;
    // The type of this pointer, the member function and the class name in Wrap belong together.
    // The first two are checked by the compiler, the name is not.
    if (!call.Succeeded(workspace->GDICOGetDCDModuleIterator(iterator)) || !call.NotNull(iterator)) {
      return nullptr;
    }
    return call.Wrap("DCDModuleIterator", iterator);
  });
}

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDIWorkSpace_GDICODriverIdentify(JNIEnv* env,
                                                                                            jobject self,
                                                                                            jobject holder) {
  CJNIExport call(env, g_Trace_JNI_GDIWorkSpace, kClass, "GDICODriverIdentify", __LINE__);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    GDIWorkSpace* const workspace = call.Object<GDIWorkSpace>(self);
    if (workspace == nullptr) {
      return nullptr;
    }
    GDIIDENT ident{};
    GDIERROR error{};
    // The identification is turned into a Java object only on success, so Java does not mistake
    // the zeroed record for a driver without a name.
    if (!call.Succeeded(workspace->GDICODriverIdentify(&ident, &error), error, holder)) {
      return nullptr;
    }
    return MakeIdent(env, ident);
  });
}

JNIEXPORT void JNICALL Java_tolv22_internals_interfaces_IGDIWorkSpace_GDICODeleteDeviceConnection(
    JNIEnv* env, jobject self, jobject connection, jobject holder) {
  CJNIExport call(env, g_Trace_JNI_GDIWorkSpace, kClass, "GDICODeleteDeviceConnection", __LINE__);
  call.RunVoid([&] {
    GDIWorkSpace* const workspace = call.Object<GDIWorkSpace>(self);
    if (workspace == nullptr) {
      return;
    }
    GDIDeviceConnection* target = nullptr;
    // False means the argument was refused and ends the call. A target that is null after a true
    // result is passed on, and the answer is left to the coordinator.
    if (!call.OptionalObject(connection, "GDIDeviceConnection", target)) {
      return;
    }
    GDIERROR error{};
    // The order is needed: the peer's address is read for the deletion and cleared only when that
    // has succeeded. After a failure the connection's peer keeps its address.
    if (call.Succeeded(workspace->GDICODeleteDeviceConnection(target, gdictSYNC, &error), error, holder)) {
      // The connection is gone: calling its peer again raises "Missing
      // mapped native object" instead of reaching freed memory.
      CJNILocalObj(env, connection).ClearCObj();
    }
  });
}

JNIEXPORT void JNICALL Java_tolv22_internals_interfaces_IGDIWorkSpace_GDICOExtendWorkspace(JNIEnv* env,
                                                                                          jobject self,
                                                                                          jstring macroFile,
                                                                                          jobject holder) {
  // Passes alignment 0, where the preparation below passes 1; otherwise both take the same path.
  MacroCall(env, self, macroFile, holder, "GDICOExtendWorkspace", kExtendAlignment,
            &GDIWorkSpace::GDICOExtendWorkspace);
}

JNIEXPORT void JNICALL Java_tolv22_internals_interfaces_IGDIWorkSpace_GDICOPrepareInstances(JNIEnv* env,
                                                                                           jobject self,
                                                                                           jstring macroFile,
                                                                                           jobject holder) {
  MacroCall(env, self, macroFile, holder, "GDICOPrepareInstances", kPrepareAlignment,
            &GDIWorkSpace::GDICOPrepareInstances);
}

JNIEXPORT jobject JNICALL Java_tolv22_internals_interfaces_IGDIWorkSpace_GDICOGetGDIError(
    JNIEnv* env, jobject self, jshort qual, jshort grade, jshort code, jcharArray parameter) {
  CJNIExport call(env, g_Trace_JNI_GDIWorkSpace, kClass, "GDICOGetGDIError", __LINE__);
  call.SetUnexpectedTail(CJNIExport::kTwoBlanksTail, JNI_LOG_EXCEPTION);
  return call.Run<jobject>(nullptr, [&]() -> jobject {
    GDIWorkSpace* const workspace = call.Object<GDIWorkSpace>(self);
    if (workspace == nullptr) {
      return nullptr;
    }
    // Zeroed as a whole, which also makes szParameter an empty text. The copy below relies on this
    // for its terminator and for the case of a null array.
    GDIDITERRORPARAMETER record{};
    record.iQual = qual;
    record.iGrade = grade;
    record.iCode = code;
    // The parameter text: the low 8 bits of each character, at most 1023;
    // a null array is the empty text.
    try {
      if (parameter != nullptr) {
        const jsize length = env->GetArrayLength(parameter);
        // From here on the elements must be released before the body ends. The loop in between
        // only copies bytes and has no early exit.
        jchar* const characters = env->GetCharArrayElements(parameter, nullptr);
        if (characters == nullptr) {
          return nullptr;  // the virtual machine's OutOfMemoryError is pending
        }
        // One byte is kept back for the terminator. With a field of 1024 bytes, an array of 2000
        // characters gives a count of 1023 and one of 5 gives 5; the byte after the copied text is
        // still 0 from the initialisation.
        const size_t count = std::min<size_t>(static_cast<size_t>(length), sizeof record.szParameter - 1);
        for (size_t i = 0; i < count; ++i) {
          // The upper half of the UTF-16 unit is dropped: 0x00E9 becomes 0xE9, but 0x0141 becomes
          // 0x41, the letter A.
          record.szParameter[i] = static_cast<char>(characters[i] & 0xFF);
        }
        // JNI_ABORT frees the elements without copying them back, which is enough because they
        // were only read.
        env->ReleaseCharArrayElements(parameter, characters, JNI_ABORT);
      }
    } catch (abi::__forced_unwind&) {
      // Thread cancellation unwinds the stack with this exception in the GNU runtime, and a
      // handler that swallows it ends the process. It has to be passed on, and this handler must
      // stand before the catch-all one.
      throw;
    } catch (...) {
      // Raises a text of its own for the array step, so that a failure here can be told from one
      // in the rest of the body.
      call.Raise("JNI", " throws an unexpected exception (array error).", JNI_LOG_EXCEPTION);
      return nullptr;
    }
    GDIERROR error{};
    // Here the GDIERROR is the answer and not a report on this call. It is therefore not given to
    // Succeeded, and the Java method has no holder for it.
    if (!call.Succeeded(workspace->GDICOGetGDIError(record, &error))) {
      return nullptr;
    }
    // The filled record becomes the return value, reached only when the lookup has succeeded.
    return CJNIGDIDDError::MakeDDReturn(env, error);
  });
}

}  // extern "C"
