/*
 * Tracks the scope data stream as a window of value indexes that moves on block by block.
 */
#include "MeasurementList.h"

void CMeasurementList::reset() {
  m_Channels.clear();
  m_Spare1 = m_Spare2 = m_Spare4 = m_Spare5 = 0;
  m_Spare3 = 0;
  m_PrevIndex = m_NextIndex = m_SeqNo = 0;
  m_bDataLost = false;
}

bool CMeasurementList::advance(uint32_t values, bool force) {
  if (m_bDataLost && !force) return false;
  m_PrevIndex = m_NextIndex;
  m_NextIndex += values;
  ++m_SeqNo;
  return true;
}

bool CMeasurementList::advanceLost(bool force) {
  if (m_bDataLost && !force) return false;
  // The lost block is taken to be as long as the last one: advance(100) after reset gives 0 and
  // 100, advanceLost then 100 and 200.
  const uint32_t last = m_NextIndex - m_PrevIndex;
  m_PrevIndex = m_NextIndex;
  m_NextIndex += last;
  ++m_SeqNo;
  m_bDataLost = true;
  return true;
}
