// Stand-in for a Windows critical section: a recursive mutex that knows its
// owner and how often the owner has entered it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace platform {

class CriticalSection {
 public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Enter() noexcept;
  bool TryEnter() noexcept;
  // Leaves once. False, and nothing changes, when the calling thread does
  // not hold the section.
  bool Leave() noexcept;

  bool IsOwnedByCurrentThread() const noexcept;
  // How often the calling thread holds the section (0 when it does not).
  uint32_t RecursionCount() const noexcept;

 private:
  std::mutex m_mutex;
  std::atomic<uint32_t> m_owner{0};
  uint32_t m_recursion = 0;  // written only by the owner
};

}  // namespace platform
