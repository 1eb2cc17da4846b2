#include "ReportSinks.h"

#include <algorithm>
#include <utility>

#include "EngineCallback.h"
#include "EngineTestPoint.h"
#include "LockOrder/LockOrder.h"

namespace {

// The deliveries the calling thread runs, by entry: a party that leaves
// from inside one of them (a callback that deletes another workspace, whose
// macro run it reports) does not wait for itself.
struct TOwnDelivery {
  const void* entry;
  uint32_t count;
};
thread_local std::vector<TOwnDelivery> t_OwnDeliveries;

// For the lock-order check an entry is a lock: a delivery holds it shared
// while it hands a report over (taken without waiting), an owner that
// leaves waits for the other threads' holds of it.
constexpr const char* kDeliveries = "deliveries to an owner of a driver's reports";

// A receiver may name its deliveries a kind of their own (one no
// application callback runs in).
void NameKind(const void* entry, const CGDIENGINECALLBACK* receiver) {
  if constexpr (lockorder::kOn) {
    const char* kind = receiver != nullptr ? receiver->DeliveriesKind() : nullptr;
    lockorder::Name(entry, kDeliveries, kind != nullptr ? kind : kDeliveries);
  }
}

uint32_t OwnDeliveries(const void* entry) {
  for (const TOwnDelivery& own : t_OwnDeliveries) {
    if (own.entry == entry) {
      return own.count;
    }
  }
  return 0;
}

void CountOwn(const void* entry, int step) {
  for (auto it = t_OwnDeliveries.begin(); it != t_OwnDeliveries.end(); ++it) {
    if (it->entry == entry) {
      it->count = static_cast<uint32_t>(static_cast<int>(it->count) + step);
      if (it->count == 0) {
        t_OwnDeliveries.erase(it);
      }
      return;
    }
  }
  if (step > 0) {
    t_OwnDeliveries.push_back(TOwnDelivery{entry, static_cast<uint32_t>(step)});
  }
}

}  // namespace

// ------------------------------------------------------------ delivery

CReportSinks::CDelivery::CDelivery(CReportSinks* sinks, std::shared_ptr<TEntry> entry)
    : m_pSinks(sinks), m_pEntry(std::move(entry)) {}

CReportSinks::CDelivery::CDelivery(CDelivery&& other) noexcept
    : m_pSinks(other.m_pSinks), m_pEntry(std::move(other.m_pEntry)) {
  other.m_pSinks = nullptr;
}

CReportSinks::CDelivery& CReportSinks::CDelivery::operator=(CDelivery&& other) noexcept {
  if (this != &other) {
    End();
    m_pSinks = other.m_pSinks;
    m_pEntry = std::move(other.m_pEntry);
    other.m_pSinks = nullptr;
  }
  return *this;
}

CReportSinks::CDelivery::~CDelivery() {
  End();
}

void CReportSinks::CDelivery::End() {
  if (m_pSinks != nullptr && m_pEntry != nullptr) {
    m_pSinks->EndDelivery(m_pEntry);
  }
  m_pEntry.reset();
  m_pSinks = nullptr;
}

// ------------------------------------------------------------ table

CReportSinks::~CReportSinks() {
  for (const auto& entry : m_entries) {
    lockorder::Forget(entry.get());
  }
}

void CReportSinks::Join(CGDIENGINECALLBACK* owner, CGDIENGINECALLBACK* receiver, bool inForce) {
  if (owner == nullptr || receiver == nullptr) {
    return;
  }
  std::lock_guard<std::mutex> guard(m_lock);
  for (const auto& entry : m_entries) {
    if (entry->routable && entry->owner == owner && entry->receiver == receiver) {
      return;
    }
  }
  auto entry = std::make_shared<TEntry>(TEntry{owner, receiver});
  NameKind(entry.get(), receiver);
  if (inForce) {
    m_entries.push_back(std::move(entry));
  } else {
    m_entries.insert(m_entries.begin(), std::move(entry));
  }
}

void CReportSinks::TakeOver(CGDIENGINECALLBACK* owner) {
  if (owner == nullptr) {
    return;
  }
  std::lock_guard<std::mutex> guard(m_lock);
  // The entries of the owner's other receivers route nothing from now on;
  // a delivery that runs to one of them keeps it until it ends.
  for (const auto& entry : m_entries) {
    if (entry->owner == owner && entry->receiver != owner) {
      entry->routable = false;
    }
  }
  std::shared_ptr<TEntry> own;
  for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
    if ((*it)->routable && (*it)->owner == owner) {
      own = *it;
      m_entries.erase(it);
      break;
    }
  }
  if (own == nullptr) {
    own = std::make_shared<TEntry>(TEntry{owner, owner});
    NameKind(own.get(), owner);
  }
  m_entries.push_back(std::move(own));
  DropUnrouted();
}

void CReportSinks::Leave(CGDIENGINECALLBACK* party) {
  // Also the routes unrouted before: the leaving party waits for every
  // delivery to it.
  Await(Take(party, true), party);
}

CReportSinks::CUnrouted CReportSinks::Unroute(CGDIENGINECALLBACK* party) {
  return Take(party, false);
}

CReportSinks::CUnrouted CReportSinks::Take(CGDIENGINECALLBACK* party, bool alsoUnrouted) {
  CUnrouted taken;
  if (party == nullptr) {
    return taken;
  }
  std::lock_guard<std::mutex> guard(m_lock);
  for (const auto& entry : m_entries) {
    if ((alsoUnrouted || entry->routable) && (entry->owner == party || entry->receiver == party)) {
      entry->routable = false;
      taken.m_entries.push_back(entry);
    }
  }
  // Kept in the table until Await (or a delivery's end) drops them: the
  // lock-order check knows each by its address until then.
  return taken;
}

void CReportSinks::Await(const CUnrouted& unrouted, const CGDIENGINECALLBACK* party) {
  const auto& leaving = unrouted.m_entries;
  if (leaving.empty()) {
    return;
  }
  std::unique_lock<std::mutex> guard(m_lock);
  auto othersDeliver = [&] {
    return std::any_of(leaving.begin(), leaving.end(), [](const std::shared_ptr<TEntry>& entry) {
      return entry->deliveries > OwnDeliveries(entry.get());
    });
  };
  for (const auto& entry : leaving) {
    lockorder::Wait(entry.get(), kDeliveries, lockorder::TMode::kExclusive,
                    lockorder::kOthersOnly | lockorder::kKindByName);
  }
  if (othersDeliver()) {
    guard.unlock();
    EngineTestPoint(eTestPointReportSinkAwaitsDeliveries, const_cast<CGDIENGINECALLBACK*>(party));
    guard.lock();
    m_delivered.wait(guard, [&] { return !othersDeliver(); });
  }
  DropUnrouted();
}

void CReportSinks::Clear() {
  std::lock_guard<std::mutex> guard(m_lock);
  for (const auto& entry : m_entries) {
    entry->routable = false;
  }
  DropUnrouted();
}

CReportSinks::CDelivery CReportSinks::Deliver(const CGDIENGINECALLBACK* owner) {
  std::lock_guard<std::mutex> guard(m_lock);
  std::shared_ptr<TEntry> entry = Route(owner);
  if (entry == nullptr) {
    return CDelivery();
  }
  ++entry->deliveries;
  CountOwn(entry.get(), 1);
  lockorder::Acquired(entry.get(), kDeliveries, lockorder::TMode::kShared, lockorder::kKindByName);
  return CDelivery(this, std::move(entry));
}

CGDIENGINECALLBACK* CReportSinks::InForce() {
  std::lock_guard<std::mutex> guard(m_lock);
  const std::shared_ptr<TEntry> entry = Route(nullptr);
  return entry != nullptr ? entry->receiver : nullptr;
}

bool CReportSinks::IsJoined(const CGDIENGINECALLBACK* owner) {
  std::lock_guard<std::mutex> guard(m_lock);
  return owner != nullptr && Route(owner) != nullptr;
}

void CReportSinks::EndDelivery(const std::shared_ptr<TEntry>& entry) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    --entry->deliveries;
    CountOwn(entry.get(), -1);
    lockorder::Released(entry.get());
    DropUnrouted();
  }
  m_delivered.notify_all();
}

std::shared_ptr<CReportSinks::TEntry> CReportSinks::Route(const CGDIENGINECALLBACK* owner) const {
  for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
    if ((*it)->routable && (owner == nullptr || (*it)->owner == owner)) {
      return *it;
    }
  }
  return nullptr;
}

void CReportSinks::DropUnrouted() {
  m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                 [](const std::shared_ptr<TEntry>& entry) {
                                   const bool gone = !entry->routable && entry->deliveries == 0;
                                   if (gone) {
                                     lockorder::Forget(entry.get());
                                   }
                                   return gone;
                                 }),
                  m_entries.end());
}
