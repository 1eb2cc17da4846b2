// What the binding's benchmark programs share: the virtual machine each
// makes itself with the binding's test build (the fake coordinator) and the
// test classes, checked JNI steps, and a reporter that prints the ratio of
// a measured benchmark to its reference from the same run.
//
// Run the programs as the Java tests run: LD_PRELOAD=<JDK>/lib/libjsig.so.
#pragma once

#include <benchmark/benchmark.h>
#include <jni.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace jnibench {

inline JNIEnv* g_env = nullptr;
inline const char* g_program = "jni bench";

[[noreturn]] inline void Fail(const char* step) {
  if (g_env != nullptr && g_env->ExceptionCheck()) {
    g_env->ExceptionDescribe();
  }
  std::fprintf(stderr, "%s: %s failed\n", g_program, step);
  std::exit(1);
}

template <class T>
T Checked(T value, const char* step) {
  if (value == nullptr || g_env->ExceptionCheck()) {
    Fail(step);
  }
  return value;
}

inline jobject Global(jobject local) {
  jobject global = g_env->NewGlobalRef(local);
  g_env->DeleteLocalRef(local);
  return global;
}

// Makes the virtual machine (serial collector plus the given options) and
// sets g_env; null when there is none. The binding runs as in the field:
// no test trace viewer, its trace masks clear.
inline JavaVM* StartVirtualMachine(const char* program, std::vector<std::string> options) {
  g_program = program;
  ::setenv("GDI_JNI_LIBRARY", GDI_BENCH_JNI_LIBRARY, 1);
  ::setenv("GDI_JNI_TEST_VIEWER", "0", 1);
  options.insert(options.begin(), {std::string("-Djava.class.path=") + GDI_BENCH_CLASS_PATH, "-XX:+UseSerialGC"});
  std::vector<JavaVMOption> vmOptions;
  for (std::string& option : options) {
    vmOptions.push_back(JavaVMOption{option.data(), nullptr});
  }
  JavaVMInitArgs arguments{};
  arguments.version = JNI_VERSION_1_8;
  arguments.nOptions = static_cast<jint>(vmOptions.size());
  arguments.options = vmOptions.data();
  JavaVM* vm = nullptr;
  if (JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&g_env), &arguments) != JNI_OK) {
    std::fprintf(stderr, "%s: no Java virtual machine\n", program);
    return nullptr;
  }
  return vm;
}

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

  // "measured / reference: ratio (goal <= goal)" of two benchmarks timed
  // with UseRealTime; a goal of 0 records the ratio without one.
  void PrintRatio(const char* measured, const char* reference, double goal) const {
    const auto found = m_times.find(std::string(measured) + "/real_time");
    const auto base = m_times.find(std::string(reference) + "/real_time");
    if (found == m_times.end() || base == m_times.end() || base->second <= 0) {
      return;
    }
    if (goal > 0) {
      std::printf("%s / %s: %.2f (goal <= %.2f)\n", measured, reference, found->second / base->second, goal);
    } else {
      std::printf("%s / %s: %.2f\n", measured, reference, found->second / base->second);
    }
  }

 private:
  std::map<std::string, double> m_times;
};

// One ratio to print after the run: measured / reference with its goal
// (0: none).
struct TRatio {
  const char* measured;
  const char* reference;
  double goal;
};

// Runs the benchmarks the command line selects and prints the ratios.
inline void RunBenchmarks(int& argc, char** argv, std::initializer_list<TRatio> ratios) {
  benchmark::Initialize(&argc, argv);
  CRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const TRatio& ratio : ratios) {
    reporter.PrintRatio(ratio.measured, ratio.reference, ratio.goal);
  }
  benchmark::Shutdown();
}

}  // namespace jnibench
