/*
 * Holds one process-wide hook and its context, both atomics, and forwards each reported point to
 * the hook when one is set.
 */
#include "EngineTestPoint.h"

#include <atomic>

namespace {

std::atomic<PFN_ENGINE_TEST_HOOK> g_Hook{nullptr};
std::atomic<void*> g_Context{nullptr};

}  // namespace

void SetEngineTestHook(PFN_ENGINE_TEST_HOOK hook, void* context) {
  g_Hook.store(nullptr);
  g_Context.store(context);
  g_Hook.store(hook);
}

void EngineTestPoint(int32_t point, void* object) {
  if (PFN_ENGINE_TEST_HOOK hook = g_Hook.load()) {
    hook(point, object, g_Context.load());
  }
}
