// The threads that hold channels of a virtual device outside the order
// thread (the device's listener, the data spread, the cyclic scope read).
// They take the channels from the skeleton's lists and keep them after the
// lists' lock is let go; a channel that goes waits until every user that
// entered before it began to go has left. Users that enter later no longer
// find it (it is out of the lists by then), so the wait ends even while
// new users keep coming.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

class CChannelUsers {
 public:
  // A ticket for the calling thread; leave gives it back.
  uint64_t enter() {
    std::lock_guard<std::mutex> guard(m_Lock);
    const uint64_t ticket = m_Next++;
    m_Inside.emplace(ticket, std::this_thread::get_id());
    return ticket;
  }
  void leave(uint64_t ticket) {
    {
      std::lock_guard<std::mutex> guard(m_Lock);
      m_Inside.erase(ticket);
    }
    m_Left.notify_all();
  }
  // Waits until every user of another thread that entered before this call
  // has left; false when the time ran out first.
  bool waitForEarlier(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(m_Lock);
    const uint64_t barrier = m_Next;
    const std::thread::id self = std::this_thread::get_id();
    return m_Left.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      for (const auto& [ticket, thread] : m_Inside) {
        if (ticket >= barrier) break;
        if (thread != self) return false;
      }
      return true;
    });
  }

 private:
  std::mutex m_Lock;
  std::condition_variable m_Left;
  std::map<uint64_t, std::thread::id> m_Inside;
  uint64_t m_Next = 1;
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
