/*
 * Copies one channel's scope result out of the virtual device's buffer into a cycle, queues cycles
 * in arrival order and keeps used ones for reuse. A block goes from make() through push() to
 * pop(), and recycle() brings its object back for the next make(). The queue and its running value
 * total change together under m_Mutex, the spares and their total under m_SpareLock, and no method
 * here holds both locks.
 */
#include "CycleQueue.h"

#include <cstring>
#include <new>

#include "GdiLog.h"
#include "VD5000_xm.h"

#define XM_LOG(level, ...) HALDEN_LOG(HLOG_GENER, (level), __VA_ARGS__)

CCycle::CCycle(CVD5000_xm& vd, int32_t index) {
  refill(vd, index);
}

void CCycle::refill(CVD5000_xm& vd, int32_t index) {
  const ZEB_SCOPE_RESULT& result = vd.getScopeResult();
  m_Status = result.status0;
  m_RangeCode = 0;
  m_SampleCode = result.sample;
  const uint16_t* curve = nullptr;
  int32_t count = 0;
  if (index == 0) {
    m_RangeCode = result.meaRange1;
    curve = result.curve1;
    count = result.nVal1;
  } else if (index == 1) {
    m_RangeCode = result.meaRange2;
    curve = result.curve2;
    count = result.nVal2;
  }
  if (curve != nullptr && count > 0) {
    // The values are copied, so the cycle does not depend on the result buffer afterwards. Both
    // assign() and clear() keep the capacity, which is what makes a kept cycle worth refilling.
    m_Values.assign(curve, curve + count);
  } else {
    m_Values.clear();
  }
  const CMeasurementList& list = vd.getMeasurementList();
  m_SequenceNumber = list.m_SeqNo;
  m_FirstIndex = list.m_PrevIndex;
  m_Reserved = 0;
  m_Trigger[0] = vd.isTriggerValueValid() ? 1 : 0;
  m_Trigger[1] = 0;
  const double value = vd.getTriggerValue();
  // The double spans two 32-bit words, so its bytes are copied rather than read through a cast
  // pointer; triggerValue() reverses this.
  std::memcpy(&m_Trigger[2], &value, sizeof(value));
  XM_LOG(HLOG_INFO, "cycle built with sequence number = %d, first value index = %d",
         static_cast<int32_t>(m_SequenceNumber), static_cast<int32_t>(m_FirstIndex));
}

double CCycle::triggerValue() const {
  double value = 0.0;
  std::memcpy(&value, &m_Trigger[2], sizeof(value));
  return value;
}

CCycleQueue::CCycleQueue() : m_Mutex(3000, "Cycle-Queue-Mutex") {}

CCycleQueue::~CCycleQueue() {
  deleteAll();
}

void CCycleQueue::recycle(std::unique_ptr<CCycle> cycle) {
  if (!cycle) return;
  // Read before the move below, which leaves cycle null.
  const size_t room = cycle->valueRoom();
  std::lock_guard<std::mutex> guard(m_SpareLock);
  // Either limit alone frees the cycle. With 500000 values already kept, a buffer of 30000 would
  // make 530000, above 524288, so it is not kept even if only a few spares exist.
  if (m_Spare.size() >= kSpareCycles || m_SpareValues + room > kSpareValues) return;
  try {
    m_Spare.push_back(std::move(cycle));
    m_SpareValues += room;
  } catch (const std::bad_alloc&) {
    // Freed on return, as if enough were kept.
  }
}

std::unique_ptr<CCycle> CCycleQueue::make(CVD5000_xm& vd, int32_t index) {
  std::unique_ptr<CCycle> cycle;
  {
    std::lock_guard<std::mutex> guard(m_SpareLock);
    if (!m_Spare.empty()) {
      cycle = std::move(m_Spare.back());
      m_Spare.pop_back();
      // A spare is not touched while it is kept, so its capacity is still the figure that
      // recycle() added.
      m_SpareValues -= cycle->valueRoom();
    }
  }
  if (!cycle) return std::unique_ptr<CCycle>(new (std::nothrow) CCycle(vd, index));
  try {
    cycle->refill(vd, index);
  } catch (const std::bad_alloc&) {
    // The kept cycle is freed here rather than returned to the spares; its room has already been
    // subtracted.
    return nullptr;
  }
  return cycle;
}

// Only checks and logs the wait; the caller's lock object holds the mutex until the caller
// returns.
bool CCycleQueue::take(CGDIMutexLock& lock) {
  if (lock.IsTaken()) return true;
  XM_LOG(HLOG_ERROR, "Didn't get %s (%d) : abort", m_Mutex.GetNameCStr(), lock.GetResult());
  return false;
}

int16_t CCycleQueue::push(std::unique_ptr<CCycle> cycle) {
  CGDIMutexLock lock(m_Mutex);
  if (!take(lock)) return lock.GetResult();
  if (!cycle) {
    XM_LOG(HLOG_ERROR, "Pushing of NULL cycles not useful : ignore and continue");
    return 0;
  }
  // Counted before the move, while cycle still points to the block. pop() subtracts the same
  // figure, as a queued block is not changed.
  m_ValueCount += cycle->valueCount();
  m_Cycles.push_back(std::move(cycle));
  return 0;
}

std::unique_ptr<CCycle> CCycleQueue::pop() {
  CGDIMutexLock lock(m_Mutex);
  if (!take(lock)) return nullptr;
  if (m_Cycles.empty()) {
    XM_LOG(HLOG_ERROR, "Cycle queue is empty : ignore and continue");
    return nullptr;
  }
  std::unique_ptr<CCycle> head = std::move(m_Cycles.front());
  m_Cycles.pop_front();
  m_ValueCount -= head->valueCount();
  return head;
}

int16_t CCycleQueue::deleteAll() {
  CGDIMutexLock lock(m_Mutex);
  if (!take(lock)) return lock.GetResult();
  if (!m_Cycles.empty()) {
    XM_LOG(HLOG_ERROR, "delete %d cycles from sequence number = %d, first value index = %d",
           static_cast<int32_t>(m_Cycles.size()), static_cast<int32_t>(m_Cycles.front()->sequenceNumber()),
           static_cast<int32_t>(m_Cycles.front()->firstIndex()));
  }
  m_Cycles.clear();
  m_ValueCount = 0;
  return 0;
}

uint32_t CCycleQueue::count() {
  CGDIMutexLock lock(m_Mutex);
  if (!take(lock)) return 0;
  return static_cast<uint32_t>(m_Cycles.size());
}

uint64_t CCycleQueue::valueCount() {
  CGDIMutexLock lock(m_Mutex);
  if (!take(lock)) return 0;
  return m_ValueCount;
}

CCycleQueue::TFigures CCycleQueue::figures() {
  CGDIMutexLock lock(m_Mutex);
  if (!take(lock)) return {0, 0, 0};
  return {static_cast<uint32_t>(m_Cycles.size()), m_Cycles.empty() ? 0 : m_Cycles.front()->sequenceNumber(),
          m_ValueCount};
}

uint32_t CCycleQueue::firstSequenceNumber() {
  CGDIMutexLock lock(m_Mutex);
  if (!take(lock)) return 0;
  return m_Cycles.empty() ? 0 : m_Cycles.front()->sequenceNumber();
}
