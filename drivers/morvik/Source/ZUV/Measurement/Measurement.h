// What belongs to a streamed measurement: the received scope-data packets
// (one cycle each), each channel's queue of cycles between their arrival
// and their report, and the virtual device's measurement with its channels,
// trigger channel and stream parameters.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "GDIMutex.h"
#include "XmTypes.h"

class CGdiLog;
class CMeasurement;
class CVD5000_xm;

// What a measurement needs of a channel function object that takes part:
// the channel's name. The channel class derives from it.
class CMeasChannel {
 public:
  virtual const char* getChannelName() const = 0;

 protected:
  ~CMeasChannel() = default;
};

// One received scope-data packet, in host order; word 0 is its length in
// words.
class CCycle {
 public:
  CCycle(CMeasurement* owner, const uint16_t* packet);
  ~CCycle();
  CCycle(const CCycle&) = delete;
  CCycle& operator=(const CCycle&) = delete;

  // Replaces the data by a copy of the packet; without memory for it the
  // cycle holds no data. The room of earlier data is used again when the
  // packet fits in it.
  void update(const uint16_t* packet);
  // A spare cycle made the one of this packet, received in owner.
  void reuse(CMeasurement* owner, const uint16_t* packet) {
    m_pOwner = owner;
    update(packet);
  }
  // Word 8 * 65536 + word 7; 0 without data.
  uint32_t getSequenceNumber() const;
  // Word 15; 0 without data.
  uint32_t getValueCount() const;
  void freeData();
  const uint16_t* getData() const { return m_pData; }
  // The measurement the cycle was received in.
  CMeasurement* getMeasurement() const { return m_pOwner; }
  // The packet's length in words, 0 without data.
  uint32_t getWordCount() const { return m_Words; }

 private:
  friend class CCycleQueue;

  CMeasurement* m_pOwner;
  uint16_t* m_pData = nullptr;
  uint32_t m_Words = 0;
  uint32_t m_Room = 0;  // words the data buffer holds
  // The next cycle of the queue that holds this one: the queue is a chain
  // through its cycles, so that queuing a packet takes no memory.
  CCycle* m_pNext = nullptr;
};

// A channel's cycles, first in first out; the queue owns what it holds.
// Every operation holds the queue's mutex, which the thread that holds it
// may take again.
class CCycleQueue {
 public:
  // log: the log of the channel's virtual device.
  explicit CCycleQueue(CGdiLog* log);
  ~CCycleQueue();
  CCycleQueue(const CCycleQueue&) = delete;
  CCycleQueue& operator=(const CCycleQueue&) = delete;

  // 0, or the lock's code (the cycle then stays the caller's).
  int16_t push(CCycle* cycle);
  // The front cycle, now the caller's; null when empty or not locked.
  CCycle* pop();
  int16_t deleteAll();
  // A cycle that was delivered, kept (up to kSpareCycles) so that the next
  // packet reuses its object and buffer instead of taking new memory from
  // the heap for each packet; deleted when enough are kept.
  void recycle(CCycle* cycle);
  // A kept cycle (its data still the old packet's), or null.
  CCycle* takeSpare();
  uint32_t getCycleCount();
  uint32_t getValueCount();
  uint32_t getFirstSeqNo();
  CGDIMutex& getMutex() { return m_Mutex; }

  // Enough for the cycles that pile up while the report server falls a
  // little behind the listen pass (a stream's two threads take turns on a
  // loaded machine) to come back as spares, so that the next packets find
  // one each instead of taking fresh pages from the heap. At most 64
  // packets' room, of the order of what the queue itself may hold.
  static constexpr size_t kSpareCycles = 64;

 private:
  // 0 when the mutex is held now; otherwise logged.
  int16_t Lock();

  CGdiLog* m_pLog;
  CGDIMutex m_Mutex;
  // First and last cycle of the chain, oldest first.
  CCycle* m_pFirst = nullptr;
  CCycle* m_pLast = nullptr;
  uint32_t m_Count = 0;
  // The values of the queued cycles (a cycle's count stays while it is
  // queued), so that the listen pass's look at the queue costs no walk.
  uint64_t m_Values = 0;
  // The spare cycles have a lock of their own: the listen pass takes one
  // and the report server gives one back without waiting on each other's
  // work on the queue.
  std::mutex m_SpareLock;
  std::vector<CCycle*> m_Spare;
};

class CMeasurement {
 public:
  explicit CMeasurement(CVD5000_xm* vd);
  virtual ~CMeasurement();
  CMeasurement(const CMeasurement&) = delete;
  CMeasurement& operator=(const CMeasurement&) = delete;

  // No trigger channel, no channels, no parameters.
  virtual void reset();
  // A copy of the parameters, the hooked channels in a buffer of its own.
  int16_t setMeasParam(const tMeasParam* parameters);
  CMeasChannel* findChannel(const char* name) const;
  // Appends the channel unless one of its name is listed.
  void addChannel(CMeasChannel* channel);
  // Takes the channel out of the list, and off the trigger when it is the
  // trigger channel.
  void removeChannel(CMeasChannel* channel);

  CGdiLog* getLog() const;
  // A copy of the list, taken under the lock.
  std::vector<CMeasChannel*> getChannels() const;
  // Entry n (1 for the first) and the number of entries, under the lock.
  CMeasChannel* getChannel(uint32_t n, uint32_t* count) const;
  // Held by the listen pass while it hands a packet to a listed channel and
  // by the report server while it uses the trigger channel; list changes
  // take it, so a channel leaves the measurement only once neither uses it.
  std::recursive_mutex& getLock() const { return m_Lock; }
  // Changed under the lock; the report server looks at it without the lock
  // and takes the lock only when there is a trigger channel to use, so that
  // a free-running stream's reports never wait for the listen pass.
  std::atomic<CMeasChannel*> m_pTriggerChannel{nullptr};
  const tMeasParam* getMeasParam() const { return m_pMeasParam; }
  // The sample rate of the stored parameters (the one the module uses).
  void setSampleRate(double rate) {
    if (m_pMeasParam != nullptr) m_pMeasParam->sampleRate = rate;
  }

 private:
  mutable std::recursive_mutex m_Lock;
  std::vector<CMeasChannel*> m_Channels;
  CVD5000_xm* m_pVD;
  uint32_t m_Reserved[3] = {};
  tMeasParam* m_pMeasParam = nullptr;
};
