// The scope data of a channel: one block (a cycle) as the cyclic scope read
// takes it from the instrument, and the channel's queue of blocks not yet
// handed to the coordinator.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "GDIMutex.h"

class CVD5000_xm;

class CCycle {
 public:
  // The block of scope channel `index` (0 DSO1, 1 DSO2; any other an empty
  // cycle) from the virtual device's result buffer, numbered by its
  // measurement list, with its trigger record.
  CCycle(CVD5000_xm& vd, int32_t index);

  // Makes a kept cycle the block of scope channel `index` as the
  // constructor does: nothing of its earlier block stays, but its value
  // buffer is used again when the new block fits in it.
  void refill(CVD5000_xm& vd, int32_t index);

  uint32_t status() const { return m_Status; }
  int32_t rangeCode() const { return m_RangeCode; }
  int32_t sampleCode() const { return m_SampleCode; }
  uint32_t valueCount() const { return static_cast<uint32_t>(m_Values.size()); }
  const std::vector<uint16_t>& values() const { return m_Values; }
  // The values its buffer holds without growing.
  size_t valueRoom() const { return m_Values.capacity(); }
  uint32_t sequenceNumber() const { return m_SequenceNumber; }
  uint32_t firstIndex() const { return m_FirstIndex; }
  // The trigger flag (low byte of the first word) and the trigger value
  // (the third and fourth words).
  bool triggered() const { return (m_Trigger[0] & 0xFF) != 0; }
  double triggerValue() const;

 private:
  uint32_t m_Status = 0;
  int32_t m_RangeCode = 0;
  int32_t m_SampleCode = 0;
  std::vector<uint16_t> m_Values;
  uint32_t m_SequenceNumber = 0;
  uint32_t m_FirstIndex = 0;
  uint32_t m_Reserved = 0;
  uint32_t m_Trigger[4] = {};
};

// The cycles of a channel in arrival order, under "Cycle-Queue-Mutex"
// (3000 ms; a failed wait leaves the queue unchanged).
class CCycleQueue {
 public:
  CCycleQueue();
  ~CCycleQueue();
  CCycleQueue(const CCycleQueue&) = delete;
  CCycleQueue& operator=(const CCycleQueue&) = delete;

  // Appends at the tail (a null cycle is ignored); 0 or the wait's code.
  int16_t push(std::unique_ptr<CCycle> cycle);
  // The head, or null when the queue is empty or the wait failed.
  std::unique_ptr<CCycle> pop();
  // Every cycle freed; 0 or the wait's code.
  int16_t deleteAll();
  // 0 on a failed wait.
  uint32_t count();
  uint64_t valueCount();
  // 0 when the queue is empty.
  uint32_t firstSequenceNumber();
  // A cycle that was handed on or dropped, kept (up to kSpareCycles with
  // room for kSpareValues values together) so
  // that the next block reuses its object and value buffer: a block freed
  // on the data spread's thread and taken new on the scope read's would
  // make the heap give its pages back and fault them in again each time.
  void recycle(std::unique_ptr<CCycle> cycle);
  // The block of scope channel `index` in a kept cycle, or in a new one;
  // null without memory.
  std::unique_ptr<CCycle> make(CVD5000_xm& vd, int32_t index);
  // The three figures together, under one wait (all 0 on a failed wait).
  struct TFigures {
    uint32_t count;
    uint32_t firstSequenceNumber;
    uint64_t valueCount;
  };
  TFigures figures();
  CGDIMutex& mutex() { return m_Mutex; }

  // Spares are kept up to a count and up to a room of values: under load a
  // stream of small blocks runs ahead of its data spread by a hundred
  // cycles and more, and each one missing is taken new on the scope read's
  // thread and freed on the data spread's; a few large blocks already make
  // a megabyte.
  static constexpr size_t kSpareCycles = 256;
  static constexpr size_t kSpareValues = size_t{1} << 19;

 private:
  bool take(CGDIMutexLock& lock);

  CGDIMutex m_Mutex;
  std::list<std::unique_ptr<CCycle>> m_Cycles;
  // The values of all queued cycles, kept as they come and go: asked for
  // with every block that arrives, over a queue that may hold thousands.
  uint64_t m_ValueCount = 0;

  // The spare cycles have a lock of their own: the data spread gives one
  // back without waiting on the scope read's work on the queue.
  std::mutex m_SpareLock;
  std::vector<std::unique_ptr<CCycle>> m_Spare;
  // The value room of the spares.
  size_t m_SpareValues = 0;
};
