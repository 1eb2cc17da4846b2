#include "LocalSync.h"

#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <vector>

#include "GdiTimeScale.h"
#include "PlatformAdapter.h"

namespace {

struct TReleaseHook {
  CLocalMutex::ReleaseHook hook = nullptr;
  void* context = nullptr;
};
std::atomic<const TReleaseHook*> g_releaseHook{nullptr};
// A replaced hook stays allocated until the library unloads: a release on
// another thread may still be calling it. Only tests set hooks.
std::mutex g_releaseHooksLock;
std::vector<std::unique_ptr<TReleaseHook>> g_releaseHooks;

// Read once, as the adapter reads it.
double TimeScale() {
  static const double scale = ReadGdiTimeScale();
  return scale;
}

// Waits until ready holds or the time on the adapter's clock runs out; what
// is ready at once is taken without reading the clock.
template <class Ready>
bool WaitOnAdapterClock(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint32_t waitMs,
                        Ready ready) {
  if (ready()) return true;
  if (waitMs == 0) return false;
  if (waitMs == PA_WAIT_FOREVER) {
    cv.wait(lock, ready);
    return true;
  }
  double nanoseconds = static_cast<double>(waitMs) * 1e6 / TimeScale();
  auto wait = std::chrono::nanoseconds(nanoseconds < 1.0 ? 1 : static_cast<int64_t>(nanoseconds));
  return cv.wait_until(lock, std::chrono::steady_clock::now() + wait, ready);
}

}  // namespace

int16_t CLocalMutex::Lock(uint32_t waitMs) {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> guard(m_Guard);
  if (m_Depth > 0 && m_Owner == self) {
    if (m_Depth == std::numeric_limits<uint32_t>::max()) return PA_ERR_FAILED;
    ++m_Depth;
    return PA_OK;
  }
  ++m_Waiters;
  bool free = WaitOnAdapterClock(m_Freed, guard, waitMs, [this] { return m_Depth == 0; });
  --m_Waiters;
  if (!free) return PA_ERR_TIMEOUT;
  m_Owner = self;
  m_Depth = 1;
  return PA_OK;
}

int16_t CLocalMutex::Unlock() {
  {
    std::lock_guard<std::mutex> guard(m_Guard);
    if (m_Depth == 0 || m_Owner != std::this_thread::get_id()) return PA_ERR_FAILED;
    if (--m_Depth > 0) return PA_OK;
    m_Owner = std::thread::id();
    // Told while the guard is held: a waiter that takes the lock may free
    // it as soon as it has the guard.
    if (m_Waiters > 0) m_Freed.notify_one();
  }
  if (const TReleaseHook* hook = g_releaseHook.load(std::memory_order_acquire)) hook->hook(hook->context, this);
  return PA_OK;
}

uint32_t CLocalMutex::GetWaiters() {
  std::lock_guard<std::mutex> guard(m_Guard);
  return m_Waiters;
}

void CLocalMutex::SetReleaseHook(ReleaseHook hook, void* context) {
  const TReleaseHook* installed = nullptr;
  if (hook) {
    std::lock_guard<std::mutex> guard(g_releaseHooksLock);
    g_releaseHooks.push_back(std::make_unique<TReleaseHook>(TReleaseHook{hook, context}));
    installed = g_releaseHooks.back().get();
  }
  g_releaseHook.store(installed, std::memory_order_release);
}

int16_t CLocalEvent::Set() {
  std::lock_guard<std::mutex> guard(m_Guard);
  if (!m_bSignalled) {
    m_bSignalled = true;
    ++m_nSets;
    // Under the guard, as in CLocalMutex::Unlock.
    if (m_bManualReset)
      m_Changed.notify_all();
    else
      m_Changed.notify_one();
  }
  return PA_OK;
}

int16_t CLocalEvent::Reset() {
  std::lock_guard<std::mutex> guard(m_Guard);
  m_bSignalled = false;
  return PA_OK;
}

int16_t CLocalEvent::Wait(uint32_t waitMs) {
  std::unique_lock<std::mutex> guard(m_Guard);
  const uint32_t sets = m_nSets;
  bool signalled = WaitOnAdapterClock(m_Changed, guard, waitMs, [&] {
    return m_bSignalled || (m_bManualReset && m_nSets != sets);
  });
  if (!signalled) return PA_ERR_TIMEOUT;
  if (!m_bManualReset) m_bSignalled = false;
  return PA_OK;
}

bool CLocalEvent::IsSignalled() {
  std::lock_guard<std::mutex> guard(m_Guard);
  return m_bSignalled;
}
