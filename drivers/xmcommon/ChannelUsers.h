// The threads that hold channels (and the device object) of an xm virtual
// device outside the order thread: the listener of the module's events,
// the report and data-spread timers, the cyclic scope read.
// They take the objects from the skeleton's lists and keep them after the
// lists' lock is let go; an object that goes waits until every user that
// entered before it began to go has left. Users that enter later no longer
// find it (it is out of the lists, or marked as going, by then), so the
// wait ends even while new users keep coming.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// How long a channel or device object that goes waits for the users that
// may hold it before it goes anyway.
inline constexpr uint32_t kXmUsersWaitMs = 30000;

class CChannelUsers {
 public:
  // Room for the users that are inside at once, so that entering and
  // leaving allocate nothing (a stream's packets each enter).
  CChannelUsers() { m_Inside.reserve(16); }

  // A ticket for the calling thread; leave gives it back.
  uint64_t enter() {
    std::lock_guard<std::mutex> guard(m_Lock);
    const uint64_t ticket = m_Next++;
    m_Inside.emplace_back(ticket, std::this_thread::get_id());
    return ticket;
  }
  void leave(uint64_t ticket) {
    {
      std::lock_guard<std::mutex> guard(m_Lock);
      for (auto it = m_Inside.begin(); it != m_Inside.end(); ++it) {
        if (it->first != ticket) continue;
        *it = m_Inside.back();
        m_Inside.pop_back();
        break;
      }
    }
    m_Left.notify_all();
  }
  // Waits until every user of another thread that entered before this call
  // has left; false when the time ran out first.
  bool waitForEarlier(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(m_Lock);
    const uint64_t barrier = m_Next;
    const std::thread::id self = std::this_thread::get_id();
    ++m_Waiting;
    const bool left = m_Left.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      for (const auto& [ticket, thread] : m_Inside) {
        if (ticket < barrier && thread != self) return false;
      }
      return true;
    });
    --m_Waiting;
    return left;
  }
  // Threads in waitForEarlier, and users inside, for tests that wait until
  // one is.
  uint32_t waiting() {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Waiting;
  }
  uint32_t inside() {
    std::lock_guard<std::mutex> guard(m_Lock);
    return static_cast<uint32_t>(m_Inside.size());
  }

 private:
  std::mutex m_Lock;
  std::condition_variable m_Left;
  std::vector<std::pair<uint64_t, std::thread::id>> m_Inside;
  uint64_t m_Next = 1;
  uint32_t m_Waiting = 0;
};

// One user's stay.
class CChannelUse {
 public:
  explicit CChannelUse(CChannelUsers& users) : m_Users(users), m_Ticket(users.enter()) {}
  ~CChannelUse() { m_Users.leave(m_Ticket); }
  CChannelUse(const CChannelUse&) = delete;
  CChannelUse& operator=(const CChannelUse&) = delete;

 private:
  CChannelUsers& m_Users;
  uint64_t m_Ticket;
};
