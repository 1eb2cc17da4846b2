// CReportSinks: the owners a driver object reports to.
//
// Two workspaces may share one driver object (a macro's load takes the
// driver already loaded under its file name), so every completion, report,
// accept and exception goes to the owner of the object it concerns: the
// workspace that made the object's connection (the key the connection
// carries), whose reports go to the macro run control while that
// workspace's macro runs and to the workspace itself once it has taken the
// driver over. What belongs to no owner (the control virtual device and
// its transition function, an exception without object) goes to the owner
// in force: the first loader, or the last that took the driver over.
//
// The table has a lock of its own, a leaf: owners join, take over and leave
// without the driver lock, so that none of them waits for a completion that
// is handing something to another owner, whose callback may call anything,
// also a method of the owner that joins or leaves. A delivery counts itself
// on its entry while it runs; an owner that leaves waits for the deliveries
// to itself that run on other threads, and for no others
// (docs/object-lifetimes.md).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class CGDIENGINECALLBACK;

class CReportSinks {
 private:
  struct TEntry {
    CGDIENGINECALLBACK* owner;
    CGDIENGINECALLBACK* receiver;
    // Deliveries running to this entry, on any thread.
    uint32_t deliveries = 0;
    // No new delivery reaches it: it was taken over or left.
    bool routable = true;
  };

 public:
  // One delivery to the receiver of an entry, counted from Deliver to its
  // end; an empty one (no receiver) delivers nothing.
  class CDelivery {
   public:
    CDelivery() = default;
    CDelivery(CDelivery&& other) noexcept;
    CDelivery& operator=(CDelivery&& other) noexcept;
    ~CDelivery();
    CDelivery(const CDelivery&) = delete;
    CDelivery& operator=(const CDelivery&) = delete;

    CGDIENGINECALLBACK* Receiver() const { return m_pEntry != nullptr ? m_pEntry->receiver : nullptr; }
    explicit operator bool() const { return m_pEntry != nullptr; }

   private:
    friend class CReportSinks;
    CDelivery(CReportSinks* sinks, std::shared_ptr<TEntry> entry);
    void End();

    CReportSinks* m_pSinks = nullptr;
    std::shared_ptr<TEntry> m_pEntry;
  };

  CReportSinks() = default;
  ~CReportSinks();
  CReportSinks(const CReportSinks&) = delete;
  CReportSinks& operator=(const CReportSinks&) = delete;

  // An owner joins with the receiver of its objects' reports (itself, or
  // the macro run control that forwards them while the macro runs). The
  // first load's owner is in force; a later one stays behind the owners
  // there and comes into force when they have left. A null owner joins
  // nothing.
  void Join(CGDIENGINECALLBACK* owner, CGDIENGINECALLBACK* receiver, bool inForce);
  // The reports of the owner's objects go to the owner itself from now on,
  // and it is in force (a workspace that takes the driver over from its
  // macro run). A delivery already running to the receiver before it ends
  // as it began; the receiver's Leave waits for it.
  void TakeOver(CGDIENGINECALLBACK* owner);
  // Nothing reaches the party from now on, as owner or receiver. Waits for
  // the deliveries to it that run on other threads (those of the calling
  // thread itself end after it has returned), passing the test point
  // eTestPointReportSinkAwaitsDeliveries (the party) before it waits.
  void Leave(CGDIENGINECALLBACK* party);
  // Leave in two steps, for a party that holds what the callback of a
  // delivery to it may wait for (a failed preparation, its workspace's
  // macro-run lock): Unroute, and nothing reaches it any more through the
  // routes it has now; then, having let go of that, Await the deliveries
  // through those routes that run on other threads. Routes unrouted before
  // (taken over, or left) are awaited by whoever unrouted them, and an
  // owner that joins in between gets routes of its own: the Await leaves
  // both alone.
  class CUnrouted {
   public:
    CUnrouted() = default;

   private:
    friend class CReportSinks;
    std::vector<std::shared_ptr<TEntry>> m_entries;
  };
  CUnrouted Unroute(CGDIENGINECALLBACK* party);
  void Await(const CUnrouted& unrouted, const CGDIENGINECALLBACK* party);
  // No report reaches anyone from now on (the driver's teardown). Nothing
  // is awaited: a delivery that still runs holds what it hands over (its
  // target), for which the teardown waits as every deleter does.
  void Clear();

  // The receiver for a report of an object of the owner (null: of no
  // owner, for the owner in force), counted until the delivery ends;
  // empty when the owner has left or nobody is there.
  CDelivery Deliver(const CGDIENGINECALLBACK* owner);
  // The receiver of the owner in force, or null; compared only.
  CGDIENGINECALLBACK* InForce();
  // Whether an entry routes the owner's reports (to anyone).
  bool IsJoined(const CGDIENGINECALLBACK* owner);

 private:
  void EndDelivery(const std::shared_ptr<TEntry>& entry);
  // Under m_lock: the routable entry of the owner, or of the owner in force
  // for null.
  std::shared_ptr<TEntry> Route(const CGDIENGINECALLBACK* owner) const;
  // Under m_lock: entries no delivery uses any more leave the table.
  void DropUnrouted();
  // The party's routable entries (with alsoUnrouted, all of its entries),
  // unrouted, for Await.
  CUnrouted Take(CGDIENGINECALLBACK* party, bool alsoUnrouted);

  std::mutex m_lock;
  std::condition_variable m_delivered;
  // In the order of force: the last routable entry is in force.
  std::vector<std::shared_ptr<TEntry>> m_entries;
};
