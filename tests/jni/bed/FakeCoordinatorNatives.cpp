// The natives of gditest.jni.FakeCoordinator: make fake coordinator
// objects, script their results and fire the engine callbacks of a fake
// workspace from threads of the fake, from the JUnit tests.
#include <jni.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BedText.h"
#include "FakeCoordinator.h"

namespace {

// Copies by length, so zero bytes survive. If the array cannot be allocated, null is returned with
// Java's OutOfMemoryError pending.
jbyteArray ToBytes(JNIEnv* env, const std::string& bytes) {
  jbyteArray array = env->NewByteArray(static_cast<jsize>(bytes.size()));
  if (array != nullptr) {
    env->SetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()), reinterpret_cast<const jbyte*>(bytes.data()));
  }
  return array;
}

// Java holds native objects as plain longs, and 0 stands for null in both directions. Nothing here
// checks that an address is still alive.
void* Pointer(jlong address) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(address));
}

jlong Address(const void* pointer) {
  return static_cast<jlong>(reinterpret_cast<uintptr_t>(pointer));
}

// The natives below treat a null result as an item without a script: setters do nothing, and
// queries answer a fixed value.
DCDBaseItem_I* Implementation(jlong item) {
  return fake::ImplementationOf(Pointer(item));
}

// The callbacks of the fake engine, by number.
enum Callback : jint { kCompleteCO = 0, kCompleteOP = 1, kReport = 2, kException = 3, kAccept = 4 };

// One callback with its arguments, held by value so that a thread without a JNIEnv can fire it.
// Only object and value stay addresses, and what they point to must live until the last firing.
struct CFiring {
  DCDBaseItem_I::Callbacks callbacks;
  jint callback;
  void* object;
  void* value;
  jshort code;
  GDIERROR error;
};

// The callback number decides how object is cast: a workspace for kException, an operation for
// kCompleteOP, a com object otherwise. The caller must pass an address of that type, as a wrong
// one goes unnoticed. Completions also pass the error, report and accept the value, and kException
// the code. An unregistered callback or unknown number does nothing.
void Fire(const CFiring& firing) {
  switch (firing.callback) {
    case kCompleteCO:
      if (firing.callbacks.completeCO != nullptr) {
        firing.callbacks.completeCO(static_cast<GDIComObject*>(firing.object), firing.error);
      }
      break;
    case kCompleteOP:
      if (firing.callbacks.completeOP != nullptr) {
        firing.callbacks.completeOP(static_cast<GDIOperation*>(firing.object), firing.error);
      }
      break;
    case kReport:
      if (firing.callbacks.report != nullptr) {
        firing.callbacks.report(static_cast<GDIComObject*>(firing.object), static_cast<GDIDataBaseType*>(firing.value));
      }
      break;
    case kException:
      if (firing.callbacks.exception != nullptr) {
        firing.callbacks.exception(static_cast<GDIWorkSpace*>(firing.object), firing.code);
      }
      break;
    case kAccept:
      if (firing.callbacks.accept != nullptr) {
        firing.callbacks.accept(static_cast<GDIComObject*>(firing.object), static_cast<GDIDataBaseType*>(firing.value));
      }
      break;
    default:
      break;
  }
}

jint EnvState(JavaVM* vm) {
  JNIEnv* env = nullptr;
  // GetEnv only asks and never attaches, so probing does not alter the state: JNI_OK on an
  // attached thread, JNI_EDETACHED on a detached one.
  return vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_2);
}

// A fake engine thread that fires one callback over and over until stopped.
struct CRepeater {
  // Filled in before the thread starts and not changed afterwards, so the thread reads it without
  // the mutex.
  CFiring firing;
  // Guards fired and stop.
  std::mutex mutex;
  std::condition_variable changed;
  uint64_t fired = 0;
  bool stop = false;
  // Has to be joined before the repeater is deleted, since destroying a joinable std::thread ends
  // the process.
  std::thread thread;
};

}  // namespace

extern "C" {

// The identifier comes as bytes rather than as a Java string, so a test can use bytes that are not
// valid UTF-8.
JNIEXPORT jlong JNICALL Java_gditest_jni_FakeCoordinator_newModule(JNIEnv* env, jclass,
                                                                   jbyteArray identifier) {
  return Address(fake::NewModule(Bytes(env, identifier)));
}

JNIEXPORT jlong JNICALL Java_gditest_jni_FakeCoordinator_newObject(JNIEnv* env, jclass, jstring kind,
                                                                   jlong parent) {
  return Address(fake::NewObject(BedText(env, kind), Pointer(parent)));
}

JNIEXPORT jlong JNICALL Java_gditest_jni_FakeCoordinator_newValue(JNIEnv*, jclass, jint type, jint elementType) {
  return Address(fake::NewValue(type, elementType));
}

JNIEXPORT jlong JNICALL Java_gditest_jni_FakeCoordinator_coordinator(JNIEnv*, jclass) {
  return Address(fake::LiveCoordinator());
}

JNIEXPORT void JNICALL Java_gditest_jni_FakeCoordinator_setCoordinatorVersion(JNIEnv*, jclass, jshort major,
                                                                              jshort minor, jshort third,
                                                                              jshort fourth) {
  // Java has no unsigned short; the casts keep the bits, so -1 from Java arrives as 65535.
  fake::SetCoordinatorVersion(static_cast<uint16_t>(major), static_cast<uint16_t>(minor),
                              static_cast<uint16_t>(third), static_cast<uint16_t>(fourth));
}

JNIEXPORT void JNICALL Java_gditest_jni_FakeCoordinator_setResult(JNIEnv* env, jclass, jlong item,
                                                                  jstring method, jshort result) {
  if (DCDBaseItem_I* implementation = Implementation(item)) {
    implementation->Script(BedText(env, method), result);
  }
}

JNIEXPORT void JNICALL Java_gditest_jni_FakeCoordinator_throwFrom(JNIEnv* env, jclass, jlong item,
                                                                  jstring method) {
  if (DCDBaseItem_I* implementation = Implementation(item)) {
    implementation->ThrowFrom(BedText(env, method));
  }
}

JNIEXPORT jint JNICALL Java_gditest_jni_FakeCoordinator_callCount(JNIEnv* env, jclass, jlong item,
                                                                  jstring method) {
  DCDBaseItem_I* implementation = Implementation(item);
  // -1 sets an item without an implementation apart from a method that was called zero times.
  return implementation != nullptr ? static_cast<jint>(implementation->CallCount(BedText(env, method))) : -1;
}

JNIEXPORT void JNICALL Java_gditest_jni_FakeCoordinator_setOutput(JNIEnv* env, jclass, jlong item, jstring method,
                                                                  jlong object) {
  if (DCDBaseItem_I* implementation = Implementation(item)) {
    implementation->SetOutput(BedText(env, method), Pointer(object));
  }
}

JNIEXPORT void JNICALL Java_gditest_jni_FakeCoordinator_setNumbers(JNIEnv* env, jclass, jlong item, jstring method,
                                                                   jlongArray numbers) {
  DCDBaseItem_I* implementation = Implementation(item);
  if (implementation == nullptr || numbers == nullptr) {
    return;
  }
  std::vector<int64_t> values(static_cast<size_t>(env->GetArrayLength(numbers)));
  // jlong and int64_t are both 64 bits wide, so the region is copied straight into the vector.
  env->GetLongArrayRegion(numbers, 0, static_cast<jsize>(values.size()), reinterpret_cast<jlong*>(values.data()));
  implementation->SetNumbers(BedText(env, method), std::move(values));
}

JNIEXPORT void JNICALL Java_gditest_jni_FakeCoordinator_setError(JNIEnv* env, jclass, jlong item, jstring method,
                                                                 jshort returncode, jshort qual, jshort grade,
                                                                 jshort code, jbyteArray text) {
  DCDBaseItem_I* implementation = Implementation(item);
  if (implementation == nullptr) {
    return;
  }
  // Zeroed first, because the copy below adds no terminator.
  GDIERROR error{};
  error.Returncode = returncode;
  error.iQual = qual;
  error.iGrade = grade;
  error.iCode = code;
  const std::string bytes = Bytes(env, text);
  // Longer text is cut so that the last byte of szText stays zero; a null array leaves the text
  // empty.
  std::memcpy(error.szText, bytes.data(), std::min(bytes.size(), sizeof error.szText - 1));
  implementation->SetError(BedText(env, method), error);
}

JNIEXPORT void JNICALL Java_gditest_jni_FakeCoordinator_setItems(JNIEnv* env, jclass, jlong iterator,
                                                                 jlongArray items) {
  DCDBaseItem_I* implementation = Implementation(iterator);
  if (implementation == nullptr || items == nullptr) {
    return;
  }
  std::vector<jlong> addresses(static_cast<size_t>(env->GetArrayLength(items)));
  env->GetLongArrayRegion(items, 0, static_cast<jsize>(addresses.size()), addresses.data());
  std::vector<void*> pointers;
  // Keeps the order of the Java array; an address of 0 becomes a null item.
  for (jlong address : addresses) {
    pointers.push_back(Pointer(address));
  }
  implementation->SetItems(std::move(pointers));
}

JNIEXPORT jlong JNICALL Java_gditest_jni_FakeCoordinator_number(JNIEnv* env, jclass, jlong item, jstring key,
                                                                jint index) {
  DCDBaseItem_I* implementation = Implementation(item);
  // Here 0 can mean a missing implementation as well as a number that is 0.
  return implementation != nullptr
             ? static_cast<jlong>(implementation->Number(BedText(env, key), static_cast<size_t>(index)))
             : 0;
}

JNIEXPORT void JNICALL Java_gditest_jni_FakeCoordinator_setIdentifier(JNIEnv* env, jclass, jlong item,
                                                                      jbyteArray identifier) {
  if (DCDBaseItem_I* implementation = Implementation(item)) {
    implementation->SetIdentifier(Bytes(env, identifier));
  }
}

JNIEXPORT jbyteArray JNICALL Java_gditest_jni_FakeCoordinator_recorded(JNIEnv* env, jclass, jlong item,
                                                                       jstring method) {
  DCDBaseItem_I* implementation = Implementation(item);
  // Null means no implementation, whereas an empty record comes back as an array of length 0.
  return implementation != nullptr ? ToBytes(env, implementation->Recorded(BedText(env, method))) : nullptr;
}

JNIEXPORT void JNICALL Java_gditest_jni_FakeCoordinator_setText(JNIEnv* env, jclass, jlong item, jstring key,
                                                                jbyteArray text) {
  if (DCDBaseItem_I* implementation = Implementation(item)) {
    implementation->Record(BedText(env, key), Bytes(env, text));
  }
}

JNIEXPORT void JNICALL Java_gditest_jni_FakeCoordinator_setData(JNIEnv* env, jclass, jlong item,
                                                                jbyteArray bytes) {
  if (DCDBaseItem_I* implementation = Implementation(item)) {
    implementation->SetData(Bytes(env, bytes));
  }
}

JNIEXPORT jbyteArray JNICALL Java_gditest_jni_FakeCoordinator_data(JNIEnv* env, jclass, jlong item) {
  DCDBaseItem_I* implementation = Implementation(item);
  return implementation != nullptr ? ToBytes(env, implementation->Data()) : nullptr;
}

JNIEXPORT void JNICALL Java_gditest_jni_FakeCoordinator_delete(JNIEnv*, jclass, jlong item) {
  fake::Delete(Pointer(item));
}

// Fires a callback of the workspace: on a thread of the fake (thread 0),
// on the calling Java thread (1), or on a thread its owner attached before
// and detaches after (2). Answers whether the thread's attachment after
// the callback is what it was before (detached for 0, attached for 1 and 2).
JNIEXPORT jboolean JNICALL Java_gditest_jni_FakeCoordinator_fire(JNIEnv* env, jclass, jlong workspace,
                                                                 jint callback, jlong object, jlong value,
                                                                 jshort code, jshort returncode, jshort qual,
                                                                 jshort grade, jshort errorCode, jbyteArray text,
                                                                 jint thread) {
  DCDBaseItem_I* const implementation = Implementation(workspace);
  JavaVM* vm = nullptr;
  // This JNI_FALSE says nothing about attachment: no callback was fired.
  if (implementation == nullptr || env->GetJavaVM(&vm) != JNI_OK) {
    return JNI_FALSE;
  }
  // The callbacks are copied now, so the firing uses those registered at this moment. The Java
  // text is also read on this thread, because env must not be used on the engine thread.
  CFiring firing{implementation->GetCallbacks(), callback, Pointer(object), Pointer(value), code, GDIERROR{}};
  firing.error.Returncode = returncode;
  firing.error.iQual = qual;
  firing.error.iGrade = grade;
  firing.error.iCode = errorCode;
  const std::string bytes = Bytes(env, text);
  std::memcpy(firing.error.szText, bytes.data(), std::min(bytes.size(), sizeof firing.error.szText - 1));

  if (thread == 1) {
    // Runs inside the Java call, so an exception the callback leaves pending is thrown in the
    // calling test once this native returns.
    Fire(firing);
    return EnvState(vm) == JNI_OK ? JNI_TRUE : JNI_FALSE;
  }
  // Starts as false, so a failed attach is answered with JNI_FALSE too.
  std::atomic<bool> unchanged{false};
  std::thread engine([&] {
    if (thread == 2) {
      JNIEnv* own = nullptr;
      if (vm->AttachCurrentThread(reinterpret_cast<void**>(&own), nullptr) != JNI_OK) {
        return;
      }
      Fire(firing);
      // Has to be probed before the detach below: the callback must have left an attachment alone
      // that it did not make itself.
      unchanged.store(EnvState(vm) == JNI_OK);
      vm->DetachCurrentThread();
    } else {
      // Taken for every thread number other than 1 and 2. The thread starts out detached, so a
      // callback that attaches it must also detach it to get JNI_TRUE.
      Fire(firing);
      unchanged.store(EnvState(vm) == JNI_EDETACHED);
    }
  });
  // The lambda uses this function's locals by reference, so it has to end before they do. The Java
  // caller is blocked meanwhile; a callback that waits for that same Java thread would never
  // finish.
  engine.join();
  return unchanged.load() ? JNI_TRUE : JNI_FALSE;
}

// A fake engine thread that fires the callback until stopped.
JNIEXPORT jlong JNICALL Java_gditest_jni_FakeCoordinator_startFiring(JNIEnv*, jclass, jlong workspace,
                                                                     jint callback, jlong object, jlong value) {
  DCDBaseItem_I* const implementation = Implementation(workspace);
  if (implementation == nullptr) {
    // 0 is no repeater: awaitFired and stopFiring do not check for it, so it must not be passed to
    // them.
    return 0;
  }
  // On the heap because the thread goes on after this native returns. The returned address owns it
  // until stopFiring deletes it.
  auto* repeater = new CRepeater();
  repeater->firing = CFiring{implementation->GetCallbacks(), callback, Pointer(object), Pointer(value), 0, GDIERROR{}};
  repeater->thread = std::thread([repeater] {
    for (;;) {
      {
        // The inner block gives the mutex back before Fire, so awaitFired and stopFiring can get
        // in while a callback is running.
        std::lock_guard<std::mutex> lock(repeater->mutex);
        if (repeater->stop) {
          return;
        }
      }
      Fire(repeater->firing);
      std::lock_guard<std::mutex> lock(repeater->mutex);
      // Counted only after the callback has returned, so a count seen by a waiter stands for
      // finished calls.
      ++repeater->fired;
      repeater->changed.notify_all();
    }
  });
  return Address(repeater);
}

// Waits until the repeater has fired at least count callbacks.
JNIEXPORT void JNICALL Java_gditest_jni_FakeCoordinator_awaitFired(JNIEnv*, jclass, jlong handle, jlong count) {
  auto* repeater = static_cast<CRepeater*>(Pointer(handle));
  std::unique_lock<std::mutex> lock(repeater->mutex);
  // Count is the total since startFiring, not a number of further firings: with 10 already fired,
  // awaiting 5 returns at once. There is no timeout, so a callback that never returns keeps the
  // caller here.
  repeater->changed.wait(lock, [&] { return repeater->fired >= static_cast<uint64_t>(count); });
}

// Stops the repeater and answers how many callbacks it fired.
JNIEXPORT jlong JNICALL Java_gditest_jni_FakeCoordinator_stopFiring(JNIEnv*, jclass, jlong handle) {
  auto* repeater = static_cast<CRepeater*>(Pointer(handle));
  {
    // The block ends before the join on purpose. The thread needs the mutex to count its last
    // firing, and joining with the mutex held would deadlock.
    std::lock_guard<std::mutex> lock(repeater->mutex);
    repeater->stop = true;
  }
  repeater->thread.join();
  // Read without the mutex, as the joined thread can no longer write it. A callback under way when
  // stop was set has finished and is included.
  const jlong fired = static_cast<jlong>(repeater->fired);
  // The handle is dead from here on; a second stopFiring or a later awaitFired would use freed
  // memory.
  delete repeater;
  return fired;
}

JNIEXPORT void JNICALL Java_gditest_jni_FakeCoordinator_fireMany(JNIEnv*, jclass, jlong workspace, jint callback,
                                                                 jlong object, jlong value, jint count) {
  DCDBaseItem_I* const implementation = Implementation(workspace);
  if (implementation == nullptr) {
    return;
  }
  // One copy serves all rounds, so a change of the registered callbacks during the run has no
  // effect on it.
  const CFiring firing{implementation->GetCallbacks(), callback, Pointer(object), Pointer(value), 0, GDIERROR{}};
  // All callbacks run one after another on a single thread that this function does not attach; a
  // count of 0 or less fires none. The call returns only after the last one.
  std::thread engine([&] {
    for (jint i = 0; i < count; ++i) {
      Fire(firing);
    }
  });
  engine.join();
}

// Calls a Java method directly over JNI, without a fake workspace or its callbacks, attaching and
// detaching the thread anew in each round.
JNIEXPORT void JNICALL Java_gditest_jni_FakeCoordinator_bareCalls(JNIEnv* env, jclass, jobject target,
                                                                  jstring method, jobject first, jobject second,
                                                                  jint count) {
  JavaVM* vm = nullptr;
  if (env->GetJavaVM(&vm) != JNI_OK) {
    return;
  }
  const std::string name = BedText(env, method);
  jclass targetClass = env->GetObjectClass(target);
  // The signature is fixed, so the named method must take a GDIComObject and a GDIDataBaseType and
  // return void.
  const jmethodID id = env->GetMethodID(
      targetClass, name.c_str(), "(Ltolv22/interfaces/GDIComObject;Ltolv22/interfaces/GDIDataBaseType;)V");
  env->DeleteLocalRef(targetClass);
  if (id == nullptr) {
    return;  // NoSuchMethodError pending for the caller
  }
  // Local references are valid only on the thread that received them, so the engine thread needs
  // global ones. A null argument stays null and reaches the method as null.
  jobject targetRef = env->NewGlobalRef(target);
  jobject firstRef = env->NewGlobalRef(first);
  jobject secondRef = env->NewGlobalRef(second);
  std::thread engine([&] {
    for (jint i = 0; i < count; ++i) {
      JNIEnv* own = nullptr;
      if (vm->AttachCurrentThread(reinterpret_cast<void**>(&own), nullptr) != JNI_OK) {
        // A failed attach ends the remaining rounds without telling the caller.
        return;
      }
      own->CallVoidMethod(targetRef, id, firstRef, secondRef);
      // Drops what the Java method threw, so the thread does not detach with an exception pending
      // and the next round goes ahead.
      own->ExceptionClear();
      vm->DetachCurrentThread();
    }
  });
  engine.join();
  // Released only after the join, because the engine thread uses them up to its last round.
  env->DeleteGlobalRef(targetRef);
  env->DeleteGlobalRef(firstRef);
  env->DeleteGlobalRef(secondRef);
}

}  // extern "C"
