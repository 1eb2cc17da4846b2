// Whole arrays of 10^6 elements through the binding's array wrappers
// (GDIDATASetAsArray and GDIDATAGetCopyAsArray of IGDIDataDoubleArray and
// IGDIDataULongArray, each called from native code as a Java caller would
// through its method id) against the bare JNI work of moving the same
// arrays: Get/Set<T>ArrayRegion and one copy into a native buffer that
// stands for the engine's data. The program makes its own virtual machine
// with the binding's test build (the fake coordinator, whose array keeps
// its data in a native buffer) and prints each ratio at the end.
//
// Run it as the Java tests run: LD_PRELOAD=<JDK>/lib/libjsig.so.
#include <benchmark/benchmark.h>
#include <jni.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr jsize kElements = 1000000;

JNIEnv* g_env = nullptr;

[[noreturn]] void Fail(const char* step) {
  if (g_env != nullptr && g_env->ExceptionCheck()) {
    g_env->ExceptionDescribe();
  }
  std::fprintf(stderr, "jni_array_bench: %s failed\n", step);
  std::exit(1);
}

template <class T>
T Checked(T value, const char* step) {
  if (value == nullptr || g_env->ExceptionCheck()) {
    Fail(step);
  }
  return value;
}

jobject Global(jobject local) {
  jobject global = g_env->NewGlobalRef(local);
  g_env->DeleteLocalRef(local);
  return global;
}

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

// Keeps the time of each benchmark for the ratios printed at the end.
class CRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatio(const char* binding, const char* bare) const {
    const auto measured = m_times.find(std::string(binding) + "/real_time");
    const auto reference = m_times.find(std::string(bare) + "/real_time");
    if (measured == m_times.end() || reference == m_times.end() || reference->second <= 0) {
      return;
    }
    std::printf("%s / %s: %.2f (goal <= 2.00)\n", binding, bare, measured->second / reference->second);
  }

 private:
  std::map<std::string, double> m_times;
};

}  // namespace

int main(int argc, char** argv) {
  ::setenv("GDI_JNI_LIBRARY", GDI_BENCH_JNI_LIBRARY, 1);
  // No trace viewer: the binding runs as it does in the field, its trace
  // masks clear.
  ::setenv("GDI_JNI_TEST_VIEWER", "0", 1);
  std::string classPath = std::string("-Djava.class.path=") + GDI_BENCH_CLASS_PATH;
  // A heap of fixed size, touched at start: arrays of 8 MB each call would
  // otherwise time the heap growing and shrinking, not the copies.
  JavaVMOption options[] = {{classPath.data(), nullptr},
                            {const_cast<char*>("-XX:+UseSerialGC"), nullptr},
                            {const_cast<char*>("-Xms256m"), nullptr},
                            {const_cast<char*>("-Xmx256m"), nullptr},
                            {const_cast<char*>("-XX:+AlwaysPreTouch"), nullptr}};
  JavaVMInitArgs arguments{};
  arguments.version = JNI_VERSION_1_8;
  arguments.nOptions = sizeof options / sizeof options[0];
  arguments.options = options;
  JavaVM* vm = nullptr;
  if (JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&g_env), &arguments) != JNI_OK) {
    std::fprintf(stderr, "jni_array_bench: no Java virtual machine\n");
    return 1;
  }
  SetUp();

  benchmark::Initialize(&argc, argv);
  CRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("BM_DoubleArraySet", "BM_BareDoubleSet");
  reporter.PrintRatio("BM_DoubleArrayGet", "BM_BareDoubleGet");
  reporter.PrintRatio("BM_ULongArraySet", "BM_BareULongSet");
  reporter.PrintRatio("BM_ULongArrayGet", "BM_BareULongGet");
  benchmark::Shutdown();
  vm->DestroyJavaVM();
  return 0;
}
