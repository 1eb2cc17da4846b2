// The two-channel oscilloscope of the instrument layer: the 52-word load
// order with every parameter check, the short update order of a running
// measurement, the growing sample buffer and the scope result with its
// corrected and linearised curves.
#pragma once

#include <cstdint>

#include "zeb_dmm.h"

class CZEbSCOPE : public CZEbPart {
 public:
  CZEbSCOPE(CZelib* zelib, CZebDev* device, ZeDeviceStatus* status);
  virtual ~CZEbSCOPE();
  CZEbSCOPE(const CZEbSCOPE&) = delete;
  CZEbSCOPE& operator=(const CZEbSCOPE&) = delete;

  // Loads and starts a scope measurement.
  int16_t ZEbSetupSCOPE(const ZEB_SCOPE* table);
  // Sends the update order, reads one frame and fills the result buffer.
  int16_t ZEbReadSCOPE(const ZEB_SCOPE* table, uint32_t timeoutMs);
  int16_t ZEbResetSCOPE();

  // The builders (also the multi part's): the load order into area words
  // 0..51 (and a copy into the update order), the update order from what
  // differs from the copy, and the result from area.response.
  int16_t ZEbLoadSCOPE(const ZEB_SCOPE* table, ZeOrderArea& area, ZEB_SCOPE& copy);
  int16_t ZEbUpdateSCOPE(const ZEB_SCOPE* table, ZeOrderArea& area, ZEB_SCOPE& copy);
  int16_t ZEbLoadResultSCOPE(const ZEB_SCOPE* table, ZeOrderArea& area);
  // Sizes the response buffer to the expected response length.
  int16_t ZEbMallocSCOPE();

  ZeOrderArea& getArea() { return m_Area; }
  ZEB_SCOPE& getCopy() { return m_Copy; }
  uint32_t getAllocated() const { return m_Allocated; }
  // A parameter copy as after construction.
  static void initCopy(ZEB_SCOPE& copy, ZEB_SCOPE_RESULT* result);

 private:
  ZeOrderArea m_Area;
  uint16_t m_ResetOrder[2] = {1, ZEB_ORD_SCOPE_RESET};
  uint16_t m_ResetResponse[6] = {};
  ZEB_SCOPE m_Copy;
  ZEB_SCOPE_RESULT m_CopyResult;
  uint32_t m_Allocated = 0;
};
