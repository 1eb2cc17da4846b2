// Whole arrays of 10^6 elements through the binding's array wrappers
// (GDIDATASetAsArray and GDIDATAGetCopyAsArray of IGDIDataDoubleArray and
// IGDIDataULongArray, each called from native code as a Java caller would
// through its method id) against the bare JNI work of moving the same
// arrays: Get/Set<T>ArrayRegion and one copy into a native buffer that
// stands for the engine's data (the fake coordinator's array keeps its
// data in a native buffer). The program prints each ratio at the end.
#include <cstring>
#include <string>
#include <vector>

#include "JniBench.h"

using namespace jnibench;

namespace {

constexpr jsize kElements = 1000000;

// One array wrapper over a fake engine array of kElements, its two methods
// and a Java array of the same length to write.
struct CArrayUnderTest {
  jobject wrapper = nullptr;
  jmethodID set = nullptr;
  jmethodID get = nullptr;
  jarray values = nullptr;
};

CArrayUnderTest g_doubles;
CArrayUnderTest g_ulongs;

CArrayUnderTest MakeArray(jint elementType, const char* javaClass, const char* arraySignature) {
  JNIEnv* env = g_env;
  jclass fake = Checked(env->FindClass("gditest/jni/FakeCoordinator"), "FakeCoordinator");
  jclass bed = Checked(env->FindClass("gditest/jni/JniTestBed"), "JniTestBed");
  const jlong address = env->CallStaticLongMethod(
      fake, Checked(env->GetStaticMethodID(fake, "newValue", "(II)J"), "newValue"), jint{20}, elementType);
  jlongArray maximum = env->NewLongArray(1);
  const jlong count = kElements;
  env->SetLongArrayRegion(maximum, 0, 1, &count);
  env->CallStaticVoidMethod(fake,
                            Checked(env->GetStaticMethodID(fake, "setNumbers", "(JLjava/lang/String;[J)V"),
                                    "setNumbers"),
                            address, env->NewStringUTF("GDIDATAGetMaxElementNumber"), maximum);
  CArrayUnderTest array;
  array.wrapper = Global(Checked(
      env->CallStaticObjectMethod(bed,
                                  Checked(env->GetStaticMethodID(bed, "unionObjectOf", "(J)Ljava/lang/Object;"),
                                          "unionObjectOf"),
                                  address),
      "wrapper"));
  jclass wrapperClass = Checked(env->FindClass(javaClass), javaClass);
  if (!env->IsInstanceOf(array.wrapper, wrapperClass)) {
    Fail("wrapper class");
  }
  const std::string setSignature = std::string("(") + arraySignature + ")V";
  const std::string getSignature = std::string("()") + arraySignature;
  array.set = Checked(env->GetMethodID(wrapperClass, "GDIDATASetAsArray", setSignature.c_str()), "set");
  array.get = Checked(env->GetMethodID(wrapperClass, "GDIDATAGetCopyAsArray", getSignature.c_str()), "get");
  return array;
}

void SetUp() {
  JNIEnv* env = g_env;
  jclass coordinatorClass =
      Checked(env->FindClass("tolv22/internals/interfaces/IGDICoordinator"), "IGDICoordinator");
  Checked(env->NewObject(coordinatorClass, Checked(env->GetMethodID(coordinatorClass, "<init>", "()V"), "<init>")),
          "new IGDICoordinator");

  g_doubles = MakeArray(9, "tolv22/internals/interfaces/IGDIDataDoubleArray", "[D");
  std::vector<jdouble> doubles(kElements);
  for (jsize i = 0; i < kElements; ++i) {
    doubles[i] = i * 0.5;
  }
  jdoubleArray doubleValues = env->NewDoubleArray(kElements);
  env->SetDoubleArrayRegion(doubleValues, 0, kElements, doubles.data());
  g_doubles.values = static_cast<jarray>(Global(doubleValues));

  g_ulongs = MakeArray(7, "tolv22/internals/interfaces/IGDIDataULongArray", "[J");
  std::vector<jlong> longs(kElements);
  for (jsize i = 0; i < kElements; ++i) {
    longs[i] = jlong{i} * 4099;
  }
  jlongArray longValues = env->NewLongArray(kElements);
  env->SetLongArrayRegion(longValues, 0, kElements, longs.data());
  g_ulongs.values = static_cast<jarray>(Global(longValues));
}

void SetThroughBinding(benchmark::State& state, const CArrayUnderTest& array) {
  for (auto _ : state) {
    g_env->CallVoidMethod(array.wrapper, array.set, array.values);
    if (g_env->ExceptionCheck()) {
      Fail("GDIDATASetAsArray");
    }
  }
}

void GetThroughBinding(benchmark::State& state, const CArrayUnderTest& array) {
  for (auto _ : state) {
    jobject copy = g_env->CallObjectMethod(array.wrapper, array.get);
    if (copy == nullptr) {
      Fail("GDIDATAGetCopyAsArray");
    }
    g_env->DeleteLocalRef(copy);
  }
}

void BM_DoubleArraySet(benchmark::State& state) {
  SetThroughBinding(state, g_doubles);
}
void BM_DoubleArrayGet(benchmark::State& state) {
  GetThroughBinding(state, g_doubles);
}
void BM_ULongArraySet(benchmark::State& state) {
  SetThroughBinding(state, g_ulongs);
}
void BM_ULongArrayGet(benchmark::State& state) {
  GetThroughBinding(state, g_ulongs);
}

// The bare work: the Java elements into a native buffer and one copy into
// the engine's; the engine's elements copied out and into a new Java array.
template <class J>
struct CBare {
  std::vector<J> transfer = std::vector<J>(kElements);
  std::vector<J> engine = std::vector<J>(kElements);
};

CBare<jdouble> g_bareDoubles;
CBare<jlong> g_bareLongs;

void BM_BareDoubleSet(benchmark::State& state) {
  for (auto _ : state) {
    g_env->GetDoubleArrayRegion(static_cast<jdoubleArray>(g_doubles.values), 0, kElements,
                                g_bareDoubles.transfer.data());
    std::memcpy(g_bareDoubles.engine.data(), g_bareDoubles.transfer.data(), kElements * sizeof(jdouble));
    benchmark::DoNotOptimize(g_bareDoubles.engine.data());
  }
}
void BM_BareDoubleGet(benchmark::State& state) {
  for (auto _ : state) {
    std::memcpy(g_bareDoubles.transfer.data(), g_bareDoubles.engine.data(), kElements * sizeof(jdouble));
    jdoubleArray copy = g_env->NewDoubleArray(kElements);
    g_env->SetDoubleArrayRegion(copy, 0, kElements, g_bareDoubles.transfer.data());
    g_env->DeleteLocalRef(copy);
  }
}
void BM_BareULongSet(benchmark::State& state) {
  for (auto _ : state) {
    g_env->GetLongArrayRegion(static_cast<jlongArray>(g_ulongs.values), 0, kElements, g_bareLongs.transfer.data());
    std::memcpy(g_bareLongs.engine.data(), g_bareLongs.transfer.data(), kElements * sizeof(jlong));
    benchmark::DoNotOptimize(g_bareLongs.engine.data());
  }
}
void BM_BareULongGet(benchmark::State& state) {
  for (auto _ : state) {
    std::memcpy(g_bareLongs.transfer.data(), g_bareLongs.engine.data(), kElements * sizeof(jlong));
    jlongArray copy = g_env->NewLongArray(kElements);
    g_env->SetLongArrayRegion(copy, 0, kElements, g_bareLongs.transfer.data());
    g_env->DeleteLocalRef(copy);
  }
}

BENCHMARK(BM_DoubleArraySet)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BareDoubleSet)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DoubleArrayGet)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BareDoubleGet)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ULongArraySet)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BareULongSet)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ULongArrayGet)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BareULongGet)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // A heap of fixed size, touched at start: arrays of 8 MB each call would
  // otherwise time the heap growing and shrinking, not the copies.
  JavaVM* const vm = StartVirtualMachine("jni_array_bench", {"-Xms256m", "-Xmx256m", "-XX:+AlwaysPreTouch"});
  if (vm == nullptr) {
    return 1;
  }
  SetUp();

  RunBenchmarks(argc, argv,
                {{"BM_DoubleArraySet", "BM_BareDoubleSet", 2.0},
                 {"BM_DoubleArrayGet", "BM_BareDoubleGet", 2.0},
                 {"BM_ULongArraySet", "BM_BareULongSet", 2.0},
                 {"BM_ULongArrayGet", "BM_BareULongGet", 2.0}});
  vm->DestroyJavaVM();
  return 0;
}
