// Information reports per second from one engine thread into the Java
// method GDICOCBDR of a workspace, through the binding's callback (parent
// walk, object-map lookup, attach, wrappers of the object and the value,
// the call, the clearing and the detach), against the bare JNI work on
// such a thread: attach, one CallVoidMethod of the same method, detach.
// The program prints the ratio of the two at the end. Every report fired
// must reach the listener: a run in which some did not is an error, not a
// rate.
#include <string>

#include "JniBench.h"

using namespace jnibench;

namespace {

// Reports per call from native code into Java. One call carries 200 of them, so its own cost is
// spread thin, and both benchmarks use the same batch, so their times per iteration compare
// directly.
constexpr int kBatch = 200;
constexpr jint kReport = 2;

// The references kept here are global ones. The method and field ids are not references: they stay
// valid while their classes are loaded, which g_fake and g_listener ensure.
jclass g_fake = nullptr;
jmethodID g_fireMany = nullptr;
jmethodID g_bareCalls = nullptr;
// Native addresses carried as jlong, not Java references; g_comObjectWrapper and g_valueWrapper
// are the Java objects made over the last two.
jlong g_workspaceAddress = 0;
jlong g_comObject = 0;
jlong g_value = 0;
jobject g_workspace = nullptr;
jobject g_listener = nullptr;
jfieldID g_reports = nullptr;
jobject g_comObjectWrapper = nullptr;
jobject g_valueWrapper = nullptr;
jstring g_method = nullptr;

// Counterpart of Checked for numbers: only a pending exception fails the step, and a returned 0
// passes through.
jlong CheckedLong(jlong value, const char* step) {
  if (g_env->ExceptionCheck()) {
    Fail(step);
  }
  return value;
}

// A coordinator, a workspace whose listener counts the reports, and a
// communication object under it with a short value.
void SetUp() {
  JNIEnv* env = g_env;
  g_fake = static_cast<jclass>(Global(Checked(env->FindClass("gditest/jni/FakeCoordinator"), "FakeCoordinator")));
  jclass bed = Checked(env->FindClass("gditest/jni/JniTestBed"), "JniTestBed");
  jclass coordinatorClass =
      Checked(env->FindClass("tolv22/internals/interfaces/IGDICoordinator"), "IGDICoordinator");
  jobject coordinator = Checked(
      env->NewObject(coordinatorClass, Checked(env->GetMethodID(coordinatorClass, "<init>", "()V"), "<init>")),
      "new IGDICoordinator");
  jmethodID create = Checked(env->GetMethodID(coordinatorClass, "IGDICOCreateGDIWorkSpace",
                                              "(J)Ltolv22/internals/interfaces/IGDIWorkSpace;"),
                             "IGDICOCreateGDIWorkSpace");
  g_workspace = Global(Checked(env->CallObjectMethod(coordinator, create, jlong{1000}), "workspace"));

  jclass listenerClass = Checked(env->FindClass("gditest/jni/CountingListener"), "CountingListener");
  jobject listener = Checked(
      env->NewObject(listenerClass, Checked(env->GetMethodID(listenerClass, "<init>", "()V"), "<init>")),
      "listener");
  g_reports = Checked(env->GetFieldID(listenerClass, "reports", "J"), "reports");
  jclass workspaceClass = env->GetObjectClass(g_workspace);
  env->CallVoidMethod(g_workspace,
                      Checked(env->GetMethodID(workspaceClass, "setListener",
                                               "(Ltolv22/interfaces/GDIWorkSpaceListener;)V"),
                              "setListener"),
                      listener);
  // Global deletes the local reference, so the listener has to be handed to the workspace before
  // this line.
  g_listener = Global(listener);

  jmethodID addressOf = Checked(env->GetStaticMethodID(bed, "addressOf", "(Ljava/lang/Object;)J"), "addressOf");
  g_workspaceAddress = CheckedLong(env->CallStaticLongMethod(bed, addressOf, g_workspace), "address");
  jmethodID newObject =
      Checked(env->GetStaticMethodID(g_fake, "newObject", "(Ljava/lang/String;J)J"), "newObject");
  jmethodID newValue = Checked(env->GetStaticMethodID(g_fake, "newValue", "(II)J"), "newValue");
  // Each object is created with the address of the one before it: workspace, connection, function,
  // communication object. The callback's parent walk climbs this chain, so the order of creation
  // matters.
  const jlong connection = CheckedLong(
      env->CallStaticLongMethod(g_fake, newObject, env->NewStringUTF("GDIDeviceConnection"), g_workspaceAddress),
      "connection");
  const jlong function = CheckedLong(
      env->CallStaticLongMethod(g_fake, newObject, env->NewStringUTF("GDIDeviceFunction"), connection), "function");
  g_comObject = CheckedLong(
      env->CallStaticLongMethod(g_fake, newObject, env->NewStringUTF("GDIComObject"), function), "object");
  g_value = CheckedLong(env->CallStaticLongMethod(g_fake, newValue, jint{3}, jint{0}), "value");

  jmethodID createWrapper = Checked(
      env->GetStaticMethodID(bed, "createWrapper", "(Ljava/lang/String;J)Ljava/lang/Object;"), "createWrapper");
  g_comObjectWrapper = Global(Checked(
      env->CallStaticObjectMethod(bed, createWrapper, env->NewStringUTF("tolv22/internals/interfaces/IGDIComObject"),
                                  g_comObject),
      "object wrapper"));
  g_valueWrapper = Global(Checked(
      env->CallStaticObjectMethod(bed, createWrapper, env->NewStringUTF("tolv22/internals/interfaces/IGDIDataShort"),
                                  g_value),
      "value wrapper"));
  // The name and both wrappers are made once here, so the bare benchmark's loop creates none of
  // them.
  g_method = static_cast<jstring>(Global(env->NewStringUTF("GDICOCBDR")));

  g_fireMany = Checked(env->GetStaticMethodID(g_fake, "fireMany", "(JIJJI)V"), "fireMany");
  g_bareCalls = Checked(env->GetStaticMethodID(g_fake, "bareCalls",
                                               "(Ljava/lang/Object;Ljava/lang/String;Ljava/lang/Object;Ljava/lang/Object;I)V"),
                        "bareCalls");
}

void BM_InformationReportIntoJava(benchmark::State& state) {
  // The listener's counter runs on while the library calls this function repeatedly to settle the
  // iteration count, so only the difference counts. With 400 before and 3 iterations, 600 are
  // fired and the counter must end at 1000.
  const jlong before = g_env->GetLongField(g_listener, g_reports);
  for (auto _ : state) {
    // The call is variadic, so the compiler doesn't check the arguments against (JIJJI)V: the
    // addresses must be jlong, the other two 32-bit integers.
    g_env->CallStaticVoidMethod(g_fake, g_fireMany, g_workspaceAddress, kReport, g_comObject, g_value, kBatch);
  }
  const jlong fired = static_cast<jlong>(state.iterations()) * kBatch;
  const jlong arrived = g_env->GetLongField(g_listener, g_reports) - before;
  // The counter is read straight after the loop, so a report counts only if it was delivered by
  // then. A surplus fails the check as well as a loss.
  if (arrived != fired) {
    const std::string lost =
        "reports lost: " + std::to_string(arrived) + " of " + std::to_string(fired) + " reached the listener";
    state.SkipWithError(lost.c_str());
    return;
  }
  state.SetItemsProcessed(fired);
}
// Wall-clock time is needed because the reports run on another thread, whose work the CPU time of
// this one would miss. It also adds the "/real_time" suffix by which PrintRatio finds the result.
BENCHMARK(BM_InformationReportIntoJava)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BareAttachCallDetach(benchmark::State& state) {
  for (auto _ : state) {
    g_env->CallStaticVoidMethod(g_fake, g_bareCalls, g_workspace, g_method, g_comObjectWrapper, g_valueWrapper,
                                kBatch);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_BareAttachCallDetach)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  JavaVM* const vm = StartVirtualMachine("jni_callback_bench", {});
  if (vm == nullptr) {
    return 1;
  }
  // The benchmarks are registered before main but use the globals filled here, so this must come
  // before RunBenchmarks, and after the virtual machine has set g_env.
  SetUp();

  // For example, 300 µs against 240 µs per batch prints 1.25. A ratio above the goal is only
  // printed and leaves the exit code at 0; if the command line filters out either benchmark, no
  // ratio appears.
  RunBenchmarks(argc, argv, {{"BM_InformationReportIntoJava", "BM_BareAttachCallDetach", 1.5}});
  vm->DestroyJavaVM();
  return 0;
}
