// The natives of gditest.jni.JniTestBed: a test-only class through which
// the JUnit tests reach the binding's frame (class loader, peers, object
// map, raises, module information, beeper) and the test trace viewer.
#include <dlfcn.h>
#include <jni.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BedText.h"
#include "JNIExport.h"
#include "JNIGlobalObj.h"
#include "JNILocalObj.h"
#include "JNIObjectMap.h"
#include "JNIText.h"
#include "JNITrace.h"
#include "TestTraceViewer.h"
#include "errors/JNIException.h"
#include "errors/JNIGDICOError.h"
#include "errors/JNIGDIDDError.h"
#include "util/JNISystem.h"

// C linkage keeps parameter types out of the symbol name, so a changed signature would still link.
// This declaration and the one below have to be kept in step with their definitions by hand.
extern "C" const char* KsvGetModuleInfo();
extern "C" jstring Java_tolv22_internals_interfaces_IDCDBaseItem_GDICOGetIdentifier(JNIEnv* env,
                                                                                    jobject self);

namespace {

// Set by Remember and read by lastObjectWasNull. When a native returns with an exception pending,
// the Java caller gets the exception and not the return value, so this flag is how a test learns
// that the object was null. It is shared by all threads: the latest call wins.
std::atomic<bool> g_lastObjectWasNull{false};

// An export of this library by name, looked up as a program that knows only
// the name would (dlsym); null where there is none.
void* ExportNamed(const std::string& name) {
  Dl_info self{};
  // The function's own address identifies the library it was linked into, so no file name has to
  // be written down here.
  if (dladdr(reinterpret_cast<void*>(&ExportNamed), &self) == 0) {
    return nullptr;
  }
  // RTLD_NOLOAD yields a handle only when the library is already loaded, so the lookup can't bring
  // in a second copy with its own globals. It still adds a reference, which the dlclose below
  // gives back.
  void* const library = dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) {
    return nullptr;
  }
  // A lookup through a handle also searches the libraries this one depends on, so a found name may
  // come from one of those.
  void* const entry = dlsym(library, name.c_str());
  dlclose(library);  // the library stays loaded: the virtual machine holds it
  return entry;
}

// Passes the object through unchanged, so a native can wrap its return expression in it.
jobject Remember(jobject object) {
  g_lastObjectWasNull.store(object == nullptr);
  return object;
}

// Goes through uintptr_t because the Java long is signed and 64 bits wide whatever the pointer
// size; addressOf makes the opposite conversion.
void* AddressOf(jlong address) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(address));
}

std::mutex g_beepMutex;
// A flat list of pairs, frequency first: beeps of 440 for 100 and 880 for 50 are kept as 440, 100,
// 880, 50. Guarded by g_beepMutex.
std::vector<jint> g_beeps;

void RecordBeep(uint32_t frequency, uint32_t duration) {
  // One lock spans both pushes, so beeps from two threads can't mix their halves and a reader sees
  // whole pairs.
  std::lock_guard<std::mutex> lock(g_beepMutex);
  g_beeps.push_back(static_cast<jint>(frequency));
  g_beeps.push_back(static_cast<jint>(duration));
}

jobjectArray ToJavaArray(JNIEnv* env, const std::vector<std::string>& texts) {
  jclass stringClass = env->FindClass("java/lang/String");
  jobjectArray array = env->NewObjectArray(static_cast<jsize>(texts.size()), stringClass, nullptr);
  env->DeleteLocalRef(stringClass);
  // If the array could not be made, the loop is skipped and null is returned with the virtual
  // machine's exception still pending.
  for (size_t i = 0; array != nullptr && i < texts.size(); ++i) {
    jstring text = NewJavaString(env, texts[i].c_str());
    env->SetObjectArrayElement(array, static_cast<jsize>(i), text);
    // Released in each round, since local references would otherwise pile up until the native
    // returns, one for each text.
    env->DeleteLocalRef(text);
  }
  return array;
}

GDIERROR Record(JNIEnv* env, jshort returncode, jshort qual, jshort grade, jshort code, jbyteArray text) {
  // Value initialization zeroes the whole record, so szText is an empty string when no text is
  // given and stays terminated after the copy below.
  GDIERROR error{};
  error.Returncode = returncode;
  error.iQual = qual;
  error.iGrade = grade;
  error.iCode = code;
  if (text != nullptr) {
    // One byte is held back for the closing zero; a longer text is cut to fit.
    const jsize length = std::min<jsize>(env->GetArrayLength(text), sizeof error.szText - 1);
    env->GetByteArrayRegion(text, 0, length, reinterpret_cast<jbyte*>(error.szText));
  }
  return error;
}

// The binding's conversions of Java strings: the next ones pass, the one
// after them fails as the virtual machine's does when it has no memory for
// the bytes (null, an OutOfMemoryError pending), and the ones after that
// pass again.
std::atomic<int> g_conversionsToPass{0};

const char* FailingConversion(JNIEnv* env, jstring text) {
  // fetch_sub returns the count before the subtraction. With 2 stored, the calls see 2, 1 and 0:
  // the first two convert normally and the third falls through to the failure.
  if (g_conversionsToPass.fetch_sub(1) > 0) {
    return env->GetStringUTFChars(text, nullptr);
  }
  // The hook is taken out before the exception is raised, so this failure happens once and later
  // conversions no longer come here.
  SetJavaStringCharsHook(nullptr);
  jclass noMemory = env->FindClass("java/lang/OutOfMemoryError");
  env->ThrowNew(noMemory, "no memory for the bytes of a string (test)");
  env->DeleteLocalRef(noMemory);
  return nullptr;
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_gditest_jni_JniTestBed_failStringConversion(JNIEnv*, jclass, jint passing) {
  // The count is stored before the hook is installed; in the other order a conversion on another
  // thread could meet the hook with a leftover count.
  g_conversionsToPass.store(passing);
  SetJavaStringCharsHook(&FailingConversion);
}

JNIEXPORT void JNICALL Java_gditest_jni_JniTestBed_passStringConversions(JNIEnv*, jclass) {
  // Needed when a test ends before the scripted failure was reached, as FailingConversion removes
  // the hook just when it fails.
  SetJavaStringCharsHook(nullptr);
}

// Reads the address of an object (through a local view, or through a global
// peer made first) while an IllegalStateException with the message is
// pending, as a callback or an export may; the exception is left to Java,
// the address is kept for lastAddress().
std::atomic<jlong> g_lastAddress{0};

JNIEXPORT void JNICALL Java_gditest_jni_JniTestBed_readAddressWhilePending(JNIEnv* env, jclass,
                                                                           jobject object, jboolean global,
                                                                           jstring message) {
  // The message is converted before the exception is raised, because most JNI functions may not be
  // called while one is pending.
  const std::string text = BedText(env, message);
  std::shared_ptr<CJNIGlobalObj> peer;
  // The global peer is made here, ahead of the exception, so that with global set only the address
  // read itself runs while it is pending.
  if (global) {
    CJNILocalObj local(env, object);
    peer = CJNIGlobalObj::CreateGlobalObj(local, false);
  }
  jclass pendingClass = env->FindClass("java/lang/IllegalStateException");
  env->ThrowNew(pendingClass, text.c_str());
  env->DeleteLocalRef(pendingClass);
  // Without a peer, both the construction of the local view and the read run under the pending
  // exception. The temporary view lives until the end of this statement, which is long enough for
  // the read.
  void* const address = peer ? peer->GetCObj(env) : CJNILocalObj(env, object).GetCObj();
  g_lastAddress.store(static_cast<jlong>(reinterpret_cast<uintptr_t>(address)));
}

JNIEXPORT jlong JNICALL Java_gditest_jni_JniTestBed_lastAddress(JNIEnv*, jclass) {
  return g_lastAddress.load();
}

JNIEXPORT jboolean JNICALL Java_gditest_jni_JniTestBed_setClassLoaderFrom(JNIEnv* env, jclass,
                                                                          jobject object) {
  return CJNILocalObj::determineClassLoader(env, object) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jobject JNICALL Java_gditest_jni_JniTestBed_createWrapper(JNIEnv* env, jclass, jstring classPath,
                                                                    jlong address) {
  // Held in a named string declared before the wrapper, so the characters outlive the wrapper that
  // was given a pointer to them.
  const std::string path = BedText(env, classPath);
  CJNILocalObj_env_s_v wrapper(env, path.c_str(), AddressOf(address));
  return Remember(wrapper.Detach());
}

JNIEXPORT jlong JNICALL Java_gditest_jni_JniTestBed_addressOf(JNIEnv* env, jclass, jobject object) {
  CJNILocalObj local(env, object);
  return static_cast<jlong>(reinterpret_cast<uintptr_t>(local.GetCObj()));
}

JNIEXPORT jint JNICALL Java_gditest_jni_JniTestBed_liveGlobalObjects(JNIEnv*, jclass) {
  return CJNIGlobalObj::LiveCount();
}

JNIEXPORT jboolean JNICALL Java_gditest_jni_JniTestBed_mapInsert(JNIEnv* env, jclass, jlong address,
                                                                 jobject object) {
  std::shared_ptr<CJNIGlobalObj> peer;
  // A null object leaves the peer empty, and the empty pointer goes on to Insert, so a test can
  // see what the map answers to it.
  if (object != nullptr) {
    CJNILocalObj local(env, object);
    peer = CJNIGlobalObj::CreateGlobalObj(local, false);
  }
  return CJNIObjectMap::Insert(AddressOf(address), std::move(peer)) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jobject JNICALL Java_gditest_jni_JniTestBed_mapFind(JNIEnv* env, jclass, jlong address) {
  const std::shared_ptr<CJNIGlobalObj> peer = CJNIObjectMap::Find(AddressOf(address));
  // The share held in peer keeps the peer alive during NewLocalRef even if another thread unmaps
  // it in between.
  return Remember(peer ? peer->NewLocalRef(env) : nullptr);
}

JNIEXPORT void JNICALL Java_gditest_jni_JniTestBed_mapUnmapAndDelete(JNIEnv* env, jclass, jlong address) {
  // The result of Find is passed on unchecked, so an address without an entry exercises
  // UnmapAndDelete with what Find returns for it.
  CJNIObjectMap::UnmapAndDelete(env, CJNIObjectMap::Find(AddressOf(address)));
}

JNIEXPORT jint JNICALL Java_gditest_jni_JniTestBed_mapSize(JNIEnv*, jclass) {
  return static_cast<jint>(CJNIObjectMap::Size());
}

// Finds the peer, unmaps and deletes it while holding the share found, and
// uses the share afterwards: the Java object comes back from a peer that
// the map no longer holds.
JNIEXPORT jobject JNICALL Java_gditest_jni_JniTestBed_mapFindAcrossDelete(JNIEnv* env, jclass,
                                                                          jlong address) {
  std::shared_ptr<CJNIGlobalObj> found = CJNIObjectMap::Find(AddressOf(address));
  CJNIObjectMap::UnmapAndDelete(env, found);
  // Null stands for two outcomes: nothing was mapped at the address, or the address can still be
  // found after the delete.
  if (!found || CJNIObjectMap::Find(AddressOf(address))) {
    return Remember(nullptr);
  }
  return Remember(found->NewLocalRef(env));
}

// One thread of the virtual machine maps and unmaps a peer of the object
// under its address, another finds and uses it, round after round.
JNIEXPORT jint JNICALL Java_gditest_jni_JniTestBed_raceFindAndDelete(JNIEnv* env, jclass, jobject object,
                                                                     jint rounds) {
  JavaVM* vm = nullptr;
  if (env->GetJavaVM(&vm) != JNI_OK) {
    // A count of uses can't be negative, so -1 marks a failure to start the race.
    return -1;
  }
  CJNILocalObj local(env, object);
  void* const address = local.GetCObj();
  std::atomic<bool> done{false};
  std::atomic<jint> used{0};
  // The lambda captures the locals of this function by reference, which holds because the thread
  // is joined before the function returns.
  std::thread finder([&] {
    JNIEnv* finderEnv = nullptr;
    // A JNIEnv belongs to one thread, so the finder has to attach and use its own instead of env.
    if (vm->AttachCurrentThread(reinterpret_cast<void**>(&finderEnv), nullptr) != JNI_OK) {
      return;
    }
    while (!done.load()) {
      std::shared_ptr<CJNIGlobalObj> peer = CJNIObjectMap::Find(address);
      if (peer) {
        jobject held = peer->NewLocalRef(finderEnv);
        // A use counts when the found peer still yields a reference and still reports the address
        // it was looked up by.
        if (held != nullptr && peer->GetCObj(finderEnv) == address) {
          used.fetch_add(1);
        }
        // The finder has no Java frame that would free its local references on return, so without
        // this they would grow with each peer found.
        finderEnv->DeleteLocalRef(held);
      }
    }
    // An attached thread has to detach before it ends.
    vm->DetachCurrentThread();
  });
  for (jint i = 0; i < rounds; ++i) {
    CJNILocalObj round(env, object);
    // This share lasts until the end of the round, past the UnmapAndDelete below, so the finder
    // may get hold of a peer just as it is unmapped.
    std::shared_ptr<CJNIGlobalObj> peer = CJNIGlobalObj::CreateGlobalObj(round, true);
    CJNIObjectMap::UnmapAndDelete(env, peer);
  }
  // The flag ends the finder's loop; joining without setting it first would wait forever.
  done.store(true);
  finder.join();
  // The number depends on scheduling and can be 0 even when nothing failed.
  return used.load();
}

// The typed constructors and the static member reader.
JNIEXPORT jobject JNICALL Java_gditest_jni_JniTestBed_makeVersion(JNIEnv* env, jclass, jlong address,
                                                                  jshort first, jshort second, jshort third,
                                                                  jshort fourth) {
  // Java has no unsigned short, so larger parts arrive negative: 40000 comes in as -25536, and the
  // cast to uint16_t turns it back into 40000.
  CJNILocalObj_cccc made(env, "tolv22/types/Version", AddressOf(address), static_cast<uint16_t>(first),
                         static_cast<uint16_t>(second), static_cast<uint16_t>(third),
                         static_cast<uint16_t>(fourth));
  return Remember(made.Detach());
}

JNIEXPORT jobject JNICALL Java_gditest_jni_JniTestBed_makeIdent(JNIEnv* env, jclass, jlong address,
                                                                jint first, jbyteArray firstText, jint second,
                                                                jbyteArray secondText) {
  // Both texts are passed on through c_str, so a zero byte inside the Java array ends the text for
  // a receiver that reads it as a C string.
  const std::string one = Bytes(env, firstText);
  const std::string two = Bytes(env, secondText);
  CJNILocalObj_lsls made(env, "tolv22/types/GDIIDENT", AddressOf(address), first, one.c_str(), second,
                         two.c_str());
  return Remember(made.Detach());
}

JNIEXPORT jobject JNICALL Java_gditest_jni_JniTestBed_makeEnumMember(JNIEnv* env, jclass, jlong address,
                                                                     jshort value, jbyteArray name) {
  const std::string text = Bytes(env, name);
  // The class name is written with dots here, while the other typed constructors get slashes; keep
  // the difference, or the dotted form is no longer exercised by them.
  CJNILocalObj_ns made(env, "tolv22.types.GDIENUMERATIONMEMBER", AddressOf(address), value, text.c_str());
  return Remember(made.Detach());
}

JNIEXPORT jobject JNICALL Java_gditest_jni_JniTestBed_makeStat(JNIEnv* env, jclass, jlong address,
                                                               jshortArray shorts, jintArray ints,
                                                               jbyteArray text) {
  jshort n[4] = {};
  jint i[3] = {};
  // The arrays must hold at least 4 shorts and 3 ints; a shorter one leaves an
  // ArrayIndexOutOfBoundsException pending.
  env->GetShortArrayRegion(shorts, 0, 4, n);
  env->GetIntArrayRegion(ints, 0, 3, i);
  const std::string bytes = Bytes(env, text);
  CJNILocalObj_nnnniiis made(env, "tolv22/types/GDISTAT", AddressOf(address), n[0], n[1], n[2], n[3], i[0],
                             i[1], i[2], bytes.c_str());
  return Remember(made.Detach());
}

JNIEXPORT jobject JNICALL Java_gditest_jni_JniTestBed_staticMember(JNIEnv* env, jclass, jstring classPath,
                                                                   jstring field, jstring signature) {
  const std::string path = BedText(env, classPath);
  // The field and signature strings are temporaries that last until the constructor returns,
  // whereas path lives as long as member.
  CJNILocalObj_StaticClassMember member(env, path.c_str(), BedText(env, field).c_str(),
                                        BedText(env, signature).c_str());
  return Remember(member.Detach());
}

JNIEXPORT jint JNICALL Java_gditest_jni_JniTestBed_callIntMethod(JNIEnv* env, jclass, jobject object,
                                                                 jstring method) {
  CJNILocalObj local(env, object);
  return local.CallIntMethod(BedText(env, method).c_str());
}

JNIEXPORT jstring JNICALL Java_gditest_jni_JniTestBed_callStringMethod(JNIEnv* env, jclass, jobject object,
                                                                       jstring method) {
  CJNILocalObj local(env, object);
  return NewJavaString(env, local.CallStringMethod(BedText(env, method).c_str()).c_str());
}

JNIEXPORT void JNICALL Java_gditest_jni_JniTestBed_raiseGDIError(JNIEnv* env, jclass, jstring message) {
  RaiseGDIError(env, BedText(env, message), JNI_LOG_JNI);
}

JNIEXPORT void JNICALL Java_gditest_jni_JniTestBed_raiseGDICOError(JNIEnv* env, jclass, jshort code) {
  RaiseGDICOError(env, code);
}

JNIEXPORT void JNICALL Java_gditest_jni_JniTestBed_raiseTwice(JNIEnv* env, jclass, jstring message,
                                                              jshort code) {
  RaiseGDIError(env, BedText(env, message), JNI_LOG_JNI);
  // Called while the first raise may still be pending, so a test can see which of the two errors
  // reaches Java.
  RaiseGDICOError(env, code);
}

// The result of a coordinator call with an error record, mapped by the
// export pattern; true when the export would go on.
JNIEXPORT jboolean JNICALL Java_gditest_jni_JniTestBed_mapResult(JNIEnv* env, jclass, jshort result,
                                                                 jshort returncode, jshort qual, jshort grade,
                                                                 jshort code, jbyteArray text,
                                                                 jobject holder) {
  const GDIERROR error = Record(env, returncode, qual, grade, code, text);
  // The class and function names are fixed, so whatever this call traces carries them, whichever
  // result is being mapped.
  CJNIExport call(env, g_Trace_JNI_DCDModule, "DCDModule", "GDICOCreateDeviceConnection", __LINE__);
  return call.Succeeded(result, error, holder) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jobject JNICALL Java_gditest_jni_JniTestBed_makeDDReturn(JNIEnv* env, jclass, jshort returncode,
                                                                   jshort qual, jshort grade, jshort code,
                                                                   jbyteArray text) {
  // The record is a temporary that lives through the call, so the returned object can't refer to
  // it.
  return Remember(CJNIGDIDDError::MakeDDReturn(env, Record(env, returncode, qual, grade, code, text)));
}

JNIEXPORT jboolean JNICALL Java_gditest_jni_JniTestBed_lastObjectWasNull(JNIEnv*, jclass) {
  return g_lastObjectWasNull.load() ? JNI_TRUE : JNI_FALSE;
}

// The identifier export called as a native would be, its result remembered.
JNIEXPORT jstring JNICALL Java_gditest_jni_JniTestBed_identifierOf(JNIEnv* env, jclass, jobject item) {
  return static_cast<jstring>(
      Remember(Java_tolv22_internals_interfaces_IDCDBaseItem_GDICOGetIdentifier(env, item)));
}

JNIEXPORT jstring JNICALL Java_gditest_jni_JniTestBed_moduleInfo(JNIEnv* env, jclass) {
  return NewJavaString(env, KsvGetModuleInfo());
}

JNIEXPORT jlong JNICALL Java_gditest_jni_JniTestBed_moduleInfoAddress(JNIEnv*, jclass) {
  // Gives the pointer itself, so a test can compare the addresses of two calls and not just the
  // texts.
  return static_cast<jlong>(reinterpret_cast<uintptr_t>(KsvGetModuleInfo()));
}

JNIEXPORT void JNICALL Java_gditest_jni_JniTestBed_recordBeeps(JNIEnv*, jclass, jboolean on) {
  {
    // The inner block releases the lock before the hook is changed. The list is cleared when
    // recording is switched off as well, so beeps() has to be read before that.
    std::lock_guard<std::mutex> lock(g_beepMutex);
    g_beeps.clear();
  }
  SetBeepHook(on ? &RecordBeep : nullptr);
}

JNIEXPORT jintArray JNICALL Java_gditest_jni_JniTestBed_beeps(JNIEnv* env, jclass) {
  // Held across both uses of the size, so the array length and the copied range agree.
  std::lock_guard<std::mutex> lock(g_beepMutex);
  jintArray array = env->NewIntArray(static_cast<jsize>(g_beeps.size()));
  if (array != nullptr) {
    env->SetIntArrayRegion(array, 0, static_cast<jsize>(g_beeps.size()), g_beeps.data());
  }
  return array;
}

JNIEXPORT jint JNICALL Java_gditest_jni_JniTestBed_traceModuleCount(JNIEnv*, jclass) {
  return static_cast<jint>(JniTraceModuleCount());
}

// The modules registered with the test viewer, as "name version".
JNIEXPORT jobjectArray JNICALL Java_gditest_jni_JniTestBed_traceRegistrations(JNIEnv* env, jclass) {
  // The set drops repeated registrations and sorts the rest, so the Java array comes in text order
  // and not in order of arrival.
  std::set<std::string> registrations;
  if (TraceViewerSim* viewer = jnitest::TestViewer()) {
    for (const TraceViewerSim::Record& record : viewer->Records()) {
      // Type 3 is the registration record, kRegistration in TestTraceViewer.cpp.
      if (record.type == 3) {
        const TraceViewerSim::Registration registration = TraceViewerSim::DecodeRegistration(record);
        registrations.insert(registration.name + " " + std::to_string(registration.version));
      }
    }
  }
  return ToJavaArray(env, std::vector<std::string>(registrations.begin(), registrations.end()));
}

JNIEXPORT jlong JNICALL Java_gditest_jni_JniTestBed_traceMark(JNIEnv*, jclass) {
  TraceViewerSim* viewer = jnitest::TestViewer();
  // Take the mark before the action under test and hand it to waitForTrace, which then skips the
  // records already there.
  return viewer != nullptr ? static_cast<jlong>(viewer->Records().size()) : 0;
}

JNIEXPORT jboolean JNICALL Java_gditest_jni_JniTestBed_waitForTrace(JNIEnv* env, jclass, jlong mark,
                                                                    jstring className, jstring functionName,
                                                                    jstring text) {
  // False means that there is no viewer or that no matching message came in time.
  return jnitest::WaitForMessage(static_cast<size_t>(mark), BedText(env, className),
                                 BedText(env, functionName), BedText(env, text))
             ? JNI_TRUE
             : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_gditest_jni_JniTestBed_callExport(JNIEnv* env, jclass, jstring name,
                                                                jobject receiver, jobject argument) {
  using Export = void (*)(JNIEnv*, jobject, jobject);
  // The cast fixes the signature: the named export must take one object besides the environment
  // and receiver and return nothing. The lookup knows just the name and can't check this.
  const auto entry = reinterpret_cast<Export>(ExportNamed(BedText(env, name)));
  if (entry == nullptr) {
    // False says that the name was not found and nothing was called; an exception raised by the
    // export itself is left pending for Java.
    return JNI_FALSE;
  }
  entry(env, receiver, argument);
  return JNI_TRUE;
}

JNIEXPORT jboolean JNICALL Java_gditest_jni_JniTestBed_hasExport(JNIEnv* env, jclass, jstring name) {
  return ExportNamed(BedText(env, name)) != nullptr ? JNI_TRUE : JNI_FALSE;
}

}  // extern "C"
