// The channels of the current measurement, with the counters of the scope
// data stream.
#pragma once

#include <cstdint>
#include <vector>

class IXmChannel;

class CMeasurementList {
 public:
  CMeasurementList() { reset(); }
  virtual ~CMeasurementList() = default;

  // Empties the list and sets every counter and the flag to 0.
  virtual void reset();

  // After a block of `values` values: previous = next, next += values,
  // sequence number + 1. Refused while data are lost, unless forced.
  bool advance(uint32_t values, bool force = false);
  // The device lost data: the counters move once more by the size of the
  // last block and the flag is set. Refused while the flag is set, unless
  // forced.
  bool advanceLost(bool force = false);

  std::vector<IXmChannel*> m_Channels;  // not owned
  uint32_t m_Spare1 = 0;
  uint32_t m_Spare2 = 0;
  uint8_t m_Spare3 = 0;
  uint32_t m_Spare4 = 0;
  uint32_t m_Spare5 = 0;
  uint32_t m_PrevIndex = 0;   // first value of the previous block
  uint32_t m_NextIndex = 0;   // first value of the next block
  uint32_t m_SeqNo = 0;       // sequence number of the last scope block
  bool m_bDataLost = false;
};
