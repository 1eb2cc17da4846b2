/*
 * Carries streamed packets from arrival to report and keeps the list of channels that take part. A
 * packet is copied into a cycle, pushed onto a queue, popped by its consumer and, once delivered,
 * given back through recycle, from where takeSpare offers it for the next packet. The chain and
 * the spares have separate locks, while the measurement guards its channel list with a recursive
 * one. Channels are only pointed to here, whereas cycles and the parameter block are freed.
 */
#include "Measurement.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "CTCtrl.h"
#include "GdiLog.h"
#include "VD5000_xm.h"

// ---- CCycle ----

CCycle::CCycle(CMeasurement* owner, const uint16_t* packet) : m_pOwner(owner) {
  update(packet);
}

CCycle::~CCycle() {
  freeData();
}

void CCycle::update(const uint16_t* packet) {
  if (packet == nullptr || packet[0] == 0) {
    freeData();
    return;
  }
  const uint32_t words = packet[0];
  // The caller's buffer must really hold packet[0] words, because that many are copied. A room of
  // 32 words takes a 20-word packet without a new allocation: m_Words becomes 20 and m_Room stays
  // 32.
  if (m_pData == nullptr || m_Room < words) {
    // The old buffer goes first because nothing in it is needed; if malloc then fails, both counts
    // are already 0 and the getters answer 0.
    freeData();
    auto* data = static_cast<uint16_t*>(std::malloc(words * sizeof(uint16_t)));
    if (data == nullptr) {
      XM_LOG(m_pOwner != nullptr ? m_pOwner->getLog() : nullptr, XM_LOG_ERROR,
             "     CCycle::update : Didn't get memory for %u words : cycle without data", words);
      return;
    }
    m_pData = data;
    m_Room = words;
  }
  std::memcpy(m_pData, packet, words * sizeof(uint16_t));
  m_Words = words;
  XM_LOG(m_pOwner != nullptr ? m_pOwner->getLog() : nullptr, XM_LOG_INFO,
         "     CCycle::update : cycle built with sequence number = %d", static_cast<int>(getSequenceNumber()));
}

uint32_t CCycle::getSequenceNumber() const {
  // Index 8 needs at least nine words. With word 8 = 2 and word 7 = 5 the result is 2 * 65536 + 5
  // = 131077.
  if (m_pData == nullptr || m_Words <= 8) return 0;
  return static_cast<uint32_t>(m_pData[8]) * 65536u + m_pData[7];
}

uint32_t CCycle::getValueCount() const {
  if (m_pData == nullptr || m_Words <= 15) return 0;
  return m_pData[15];
}

void CCycle::freeData() {
  std::free(m_pData);
  m_pData = nullptr;
  m_Words = 0;
  m_Room = 0;
}

// ---- CCycleQueue ----

CCycleQueue::CCycleQueue(CGdiLog* log) : m_pLog(log), m_Mutex(3000, "Cycle-Queue-Mutex") {}

CCycleQueue::~CCycleQueue() {
  deleteAll();
  for (CCycle* cycle : m_Spare) delete cycle;
}

void CCycleQueue::recycle(CCycle* cycle) {
  if (cycle == nullptr) return;
  {
    std::lock_guard<std::mutex> guard(m_SpareLock);
    if (m_Spare.size() < kSpareCycles) {
      try {
        m_Spare.push_back(cycle);
        return;
      } catch (const std::bad_alloc&) {
        // Deleted below, as if enough were kept.
      }
    }
  }
  delete cycle;
}

CCycle* CCycleQueue::takeSpare() {
  std::lock_guard<std::mutex> guard(m_SpareLock);
  if (m_Spare.empty()) return nullptr;
  CCycle* cycle = m_Spare.back();
  m_Spare.pop_back();
  return cycle;
}

int16_t CCycleQueue::Lock() {
  const int16_t r = m_Mutex.Lock();
  if (r != 0) XM_LOG(m_pLog, XM_LOG_ERROR, "Didn't get %s (%d) : abort", m_Mutex.GetNameCStr(), r);
  return r;
}

int16_t CCycleQueue::push(CCycle* cycle) {
  if (cycle == nullptr) {
    XM_LOG(m_pLog, XM_LOG_ERROR, "Pushing of NULL cycles not useful : ignore and continue");
    return 0;
  }
  if (int16_t r = Lock(); r != 0) return r;
  cycle->m_pNext = nullptr;
  if (m_pLast != nullptr) {
    m_pLast->m_pNext = cycle;
  } else {
    m_pFirst = cycle;
  }
  m_pLast = cycle;
  ++m_Count;
  m_Values += cycle->getValueCount();
  m_Mutex.Unlock();
  return 0;
}

CCycle* CCycleQueue::pop() {
  if (Lock() != 0) return nullptr;
  CCycle* cycle = m_pFirst;
  if (cycle == nullptr) {
    XM_LOG(m_pLog, XM_LOG_WARN, "Cycle queue is empty : ignore and continue");
  } else {
    m_pFirst = cycle->m_pNext;
    // Without this, the next push would link its cycle behind one that has already left the queue.
    if (m_pFirst == nullptr) m_pLast = nullptr;
    cycle->m_pNext = nullptr;
    --m_Count;
    m_Values -= cycle->getValueCount();
  }
  m_Mutex.Unlock();
  return cycle;
}

int16_t CCycleQueue::deleteAll() {
  if (int16_t r = Lock(); r != 0) return r;
  for (CCycle* cycle = m_pFirst; cycle != nullptr;) {
    // Read before the delete, since the link lives inside the cycle.
    CCycle* next = cycle->m_pNext;
    delete cycle;
    cycle = next;
  }
  m_pFirst = m_pLast = nullptr;
  m_Count = 0;
  m_Values = 0;
  m_Mutex.Unlock();
  return 0;
}

uint32_t CCycleQueue::getCycleCount() {
  // A failed lock also gives 0, so 0 does not prove that the queue is empty.
  if (Lock() != 0) return 0;
  const uint32_t count = m_Count;
  m_Mutex.Unlock();
  return count;
}

uint32_t CCycleQueue::getValueCount() {
  if (Lock() != 0) return 0;
  const uint64_t values = m_Values;
  m_Mutex.Unlock();
  return static_cast<uint32_t>(values);
}

uint32_t CCycleQueue::getFirstSeqNo() {
  if (Lock() != 0) return 0;
  const uint32_t number = m_pFirst != nullptr ? m_pFirst->getSequenceNumber() : 0;
  m_Mutex.Unlock();
  return number;
}

// ---- CMeasurement ----

CMeasurement::CMeasurement(CVD5000_xm* vd) : m_pVD(vd) {
  CMeasurement::reset();
}

CMeasurement::~CMeasurement() {
  CMeasurement::reset();
}

CGdiLog* CMeasurement::getLog() const {
  return m_pVD != nullptr ? &m_pVD->getLogger(0) : nullptr;
}

void CMeasurement::reset() {
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  m_pTriggerChannel = nullptr;
  std::fill(std::begin(m_Reserved), std::end(m_Reserved), 0u);
  m_Channels.clear();
  if (m_pMeasParam != nullptr) {
    // The channel buffer hangs off the parameter block, so it has to be freed while the block
    // still exists.
    XmSeqFree(m_pMeasParam->hookedChannels);
    std::free(m_pMeasParam);
    m_pMeasParam = nullptr;
  }
}

int16_t CMeasurement::setMeasParam(const tMeasParam* parameters) {
  // Zeroed, so that hookedChannels holds no stray pointer when XmSeqCopy first works on it. The
  // block is kept for later calls, and a null argument leaves its contents as they are.
  if (m_pMeasParam == nullptr) m_pMeasParam = static_cast<tMeasParam*>(std::calloc(1, sizeof(tMeasParam)));
  if (m_pMeasParam == nullptr) {
    CCommTask task(Placeholder_Call);
    EXE_ERROR record{};
    int16_t code = GDIERROR_EXE_RE_MEM_UNA;
    if (m_pVD != nullptr) code = m_pVD->SetError(code, &task, &record);
    XM_LOG(getLog(), XM_LOG_ERROR, "     %s : Didn't get memory for measurement parameters : abort (%d - %s)",
           "CMeasurement::setMeasParam", code, task.GetErrorText().c_str());
    ResetGDIError(&record);
    return code;
  }
  if (parameters == nullptr) return 0;
  // Copies just the fields that precede hookedChannels: a plain copy of that sequence would share
  // the caller's buffer, which reset would later free. A field declared after it would not be
  // carried over.
  std::memcpy(m_pMeasParam, parameters, offsetof(tMeasParam, hookedChannels));
  XmSeqCopy(m_pMeasParam->hookedChannels, parameters->hookedChannels);
  return 0;
}

std::vector<CMeasChannel*> CMeasurement::getChannels() const {
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  return m_Channels;
}

CMeasChannel* CMeasurement::getChannel(uint32_t n, uint32_t* count) const {
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  if (count != nullptr) *count = static_cast<uint32_t>(m_Channels.size());
  // With three channels, n = 3 gives m_Channels[2], while n = 0 and n = 4 give null; a requested
  // count is 3 in each case.
  return n >= 1 && n <= m_Channels.size() ? m_Channels[n - 1] : nullptr;
}

CMeasChannel* CMeasurement::findChannel(const char* name) const {
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  if (name == nullptr) return nullptr;
  for (CMeasChannel* channel : m_Channels) {
    if (channel != nullptr && std::strcmp(channel->getChannelName(), name) == 0) return channel;
  }
  return nullptr;
}

void CMeasurement::addChannel(CMeasChannel* channel) {
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  // findChannel takes m_Lock again on this thread, which works because the mutex is recursive;
  // holding it throughout makes the check and the append one step.
  if (channel == nullptr || findChannel(channel->getChannelName()) != nullptr) return;
  m_Channels.push_back(channel);
}

void CMeasurement::removeChannel(CMeasChannel* channel) {
  std::lock_guard<std::recursive_mutex> guard(m_Lock);
  m_Channels.erase(std::remove(m_Channels.begin(), m_Channels.end(), channel), m_Channels.end());
  if (m_pTriggerChannel == channel) m_pTriggerChannel = nullptr;
}
