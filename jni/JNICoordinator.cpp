#include "JNICoordinator.h"

#include <atomic>

namespace {
std::atomic<JavaVM*> g_vm{nullptr};
}  // namespace

void CJNICoordinator::StoreJVM(JavaVM* vm) {
  g_vm.store(vm, std::memory_order_release);
}

JavaVM* CJNICoordinator::GetJVM() {
  return g_vm.load(std::memory_order_acquire);
}
