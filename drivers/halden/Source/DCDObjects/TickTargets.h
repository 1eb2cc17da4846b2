// The objects that the ticks of a platform-adapter timer may reach, each
// with the ticks inside it. The adapter does not wait for a running tick
// when its timer is killed, so a tick reaches an object only while it is
// entered here, and leaving waits until no tick is inside it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

template <class T>
class CTickTargets {
 public:
  // False when there is no room.
  bool enter(T* target) {
    std::lock_guard<std::mutex> guard(m_Lock);
    for (TSlot& slot : m_Slots) {
      if (slot.target != nullptr) continue;
      slot = TSlot{target, 0};
      return true;
    }
    return false;
  }
  // Out of the table once no tick is inside the target.
  void leave(T* target) {
    std::unique_lock<std::mutex> lock(m_Lock);
    for (TSlot& slot : m_Slots) {
      if (slot.target != target) continue;
      m_Left.wait(lock, [&] { return slot.inside == 0; });
      slot = TSlot{};
    }
  }
  // Runs call(target) on the first entered target that match(target)
  // accepts (match runs under the table's lock); false when none does.
  template <class Match, class Call>
  bool dispatch(Match match, Call call) {
    TSlot* found = nullptr;
    {
      std::lock_guard<std::mutex> guard(m_Lock);
      for (TSlot& slot : m_Slots) {
        if (slot.target != nullptr && match(slot.target)) {
          found = &slot;
          ++found->inside;
          break;
        }
      }
    }
    if (found == nullptr) return false;
    call(found->target);
    // Notified under the lock: once a leaving caller sees the tick out, the
    // tick no longer touches the table, which may go with the library.
    std::lock_guard<std::mutex> guard(m_Lock);
    --found->inside;
    m_Left.notify_all();
    return true;
  }

 private:
  struct TSlot {
    T* target;
    uint32_t inside;
  };
  static constexpr size_t kSlots = 256;
  TSlot m_Slots[kSlots] = {};
  std::mutex m_Lock;
  std::condition_variable m_Left;
};
