// A synchronous GDICORead of a Halden channel's eChannelState (a voltage
// channel on URDI) followed by reading its value, from Java through the binding (libTOLV22_JNI.so on the real
// coordinator and driver, the instrument simulated behind the USB
// extension), against the same two calls made natively in the same process
// on the objects behind the Java peers, the native loop started from the
// virtual machine. Beside it the bare scalar getter GDIDATAGetShortValue,
// the binding's fixed cost. The program prints both ratios at the end.
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "BenchLogFolder.h"
#include "JniBench.h"
#include "TolvDbAPI.h"
#include "TolvGDIObjAPI.h"

using namespace jnibench;

namespace {

constexpr jint kBatch = 100;

jclass g_bench = nullptr;
jmethodID g_javaReads = nullptr;
jmethodID g_nativeReads = nullptr;
jmethodID g_javaGetter = nullptr;
jmethodID g_nativeGetter = nullptr;
jfieldID g_address = nullptr;

template <class T>
T* NativeObject(JNIEnv* env, jobject peer) {
  return reinterpret_cast<T*>(static_cast<intptr_t>(env->GetLongField(peer, g_address)));
}

jlong JNICALL NativeReads(JNIEnv* env, jclass, jobject state, jobject value, jint count) {
  GDIComObject* const object = NativeObject<GDIComObject>(env, state);
  GDIDataShort* const number = NativeObject<GDIDataShort>(env, value);
  jlong sum = 0;
  GDIERROR error{};
  for (jint i = 0; i < count; ++i) {
    if (object->GDICORead(gdictSYNC, &error) != 0) {
      return -1;
    }
    sum += number->GDIDATAGetShortValue();
  }
  return sum;
}

jlong JNICALL NativeGetter(JNIEnv* env, jclass, jobject value, jint count) {
  GDIDataShort* const number = NativeObject<GDIDataShort>(env, value);
  jlong sum = 0;
  for (jint i = 0; i < count; ++i) {
    sum += number->GDIDATAGetShortValue();
    benchmark::DoNotOptimize(sum);
  }
  return sum;
}

void SetUp() {
  JNIEnv* env = g_env;
  g_bench = static_cast<jclass>(Global(Checked(env->FindClass("gdibench/HaldenReadBench"), "HaldenReadBench")));
  const JNINativeMethod natives[] = {
      {const_cast<char*>("nativeReads"),
       const_cast<char*>("(Ltolv22/interfaces/GDIComObject;Ltolv22/interfaces/GDIDataShort;I)J"),
       reinterpret_cast<void*>(NativeReads)},
      {const_cast<char*>("nativeGetter"), const_cast<char*>("(Ltolv22/interfaces/GDIDataShort;I)J"),
       reinterpret_cast<void*>(NativeGetter)},
  };
  if (env->RegisterNatives(g_bench, natives, 2) != JNI_OK) {
    Fail("RegisterNatives");
  }
  jclass peer = Checked(env->FindClass("tolv22/internals/interfaces/IDCDBaseItem"), "IDCDBaseItem");
  g_address = Checked(env->GetFieldID(peer, "m_NativeObjAddr", "J"), "m_NativeObjAddr");
  jmethodID setUp = Checked(
      env->GetStaticMethodID(g_bench, "setUp", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V"),
      "setUp");
  env->CallStaticVoidMethod(g_bench, setUp, env->NewStringUTF(HALDEN_DCD), env->NewStringUTF(HALDEN_DRIVER),
                            env->NewStringUTF("URDI"), env->NewStringUTF("eChannelState"));
  if (env->ExceptionCheck()) {
    Fail("setUp");
  }
  g_javaReads = Checked(env->GetStaticMethodID(g_bench, "javaReads", "(I)J"), "javaReads");
  g_nativeReads = Checked(env->GetStaticMethodID(g_bench, "nativeReads", "(I)J"), "nativeReads");
  g_javaGetter = Checked(env->GetStaticMethodID(g_bench, "javaGetter", "(I)J"), "javaGetter");
  g_nativeGetter = Checked(env->GetStaticMethodID(g_bench, "nativeGetter", "(I)J"), "nativeGetter");
}

void RunLoop(benchmark::State& state, jmethodID loop) {
  for (auto _ : state) {
    const jlong sum = g_env->CallStaticLongMethod(g_bench, loop, kBatch);
    if (g_env->ExceptionCheck() || sum < 0) {
      state.SkipWithError("the loop failed");
      g_env->ExceptionClear();
      break;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_JavaReadChannelState(benchmark::State& state) { RunLoop(state, g_javaReads); }
BENCHMARK(BM_JavaReadChannelState)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_NativeReadChannelState(benchmark::State& state) { RunLoop(state, g_nativeReads); }
BENCHMARK(BM_NativeReadChannelState)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_JavaShortGetter(benchmark::State& state) { RunLoop(state, g_javaGetter); }
BENCHMARK(BM_JavaShortGetter)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_NativeShortGetter(benchmark::State& state) { RunLoop(state, g_nativeGetter); }
BENCHMARK(BM_NativeShortGetter)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The driver logs in a folder of the run's own; the instrument behind the
  // USB extension.
  BenchLogFolder();
  setenv("GDI_USB_BACKEND", HALDEN_SIM_LIBRARY, 1);
  JavaVM* const vm = StartVirtualMachine("jni_halden_read_bench", {});
  if (vm == nullptr) {
    return 1;
  }
  SetUp();

  RunBenchmarks(argc, argv,
                {{"BM_JavaReadChannelState", "BM_NativeReadChannelState", 1.5},
                 {"BM_JavaShortGetter", "BM_NativeShortGetter", 0}});

  jmethodID tearDown = Checked(g_env->GetStaticMethodID(g_bench, "tearDown", "()V"), "tearDown");
  g_env->CallStaticVoidMethod(g_bench, tearDown);
  const bool clean = !g_env->ExceptionCheck();
  vm->DestroyJavaVM();
  return clean ? 0 : 1;
}
