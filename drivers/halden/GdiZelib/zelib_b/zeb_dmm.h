// The multimeter function of the instrument layer and the encoders every
// instrument uses: an input's range and coupling, the multiplexer and filter
// codes, the decoding of an automatic range.
#pragma once

#include <cstdint>

#include "zeb_def.h"

class CZelib;
class CZebDev;
struct ZeDeviceStatus;

// ORs the range and coupling code of one input into *word: 0, -32531 (range),
// -32540 (source), -32529 (coupling; the range bits stay in the word).
int16_t ZEbEncodeRange(int32_t function, int32_t source, int32_t range, int32_t coupling, uint16_t* word);
// ORs the multiplexer code of a source into the channel's 4-bit field: 0 or
// -32443.
int16_t ZEbEncodeMux(int32_t source, int32_t channel, uint16_t* word);
// The filter code of a channel's 4-bit field (3 for none), 0 for a filter
// outside 0..4.
uint16_t ZEbFilterCode(int32_t filter);
// The range a device word reports for an automatic range, 0 when unknown.
int32_t ZeDecodeRange(int32_t function, int32_t source, uint16_t word);

// Builds the multimeter load order into area.word[0..51] and remembers the
// signal; 0 or the first failing step's code.
int16_t ZEbLoadDMM(const ZEB_DMM* table, ZeOrderArea& area, ZEB_SIGNAL_COPY& signal);
// The update order of a running multimeter: nothing to change (1, 0x0031).
int16_t ZEbUpdateDMM(const ZEB_DMM* table, ZeOrderArea& area, ZEB_SIGNAL_COPY& signal);
// Fills the table's result buffer from the response block copied into the
// area: 0, -32709 (no result yet) or -32476 (range not decodable).
int16_t ZEbLoadResultDMM(const ZEB_DMM* table, ZeOrderArea& area);

// What every part of the layer keeps: the layer (for its API mutex), the
// device object and the device status block.
class CZEbPart {
 public:
  CZEbPart(CZelib* zelib, CZebDev* device, ZeDeviceStatus* status)
      : m_pZelib(zelib), m_pDev(device), m_pStatus(status) {}
  // Sets the back pointers once the layer has built the device object.
  void bind(CZelib* zelib, CZebDev* device, ZeDeviceStatus* status) {
    m_pZelib = zelib;
    m_pDev = device;
    m_pStatus = status;
  }

 protected:
  CZelib* m_pZelib;
  CZebDev* m_pDev;
  ZeDeviceStatus* m_pStatus;
};

class CZEbDMM : public CZEbPart {
 public:
  CZEbDMM(CZelib* zelib, CZebDev* device, ZeDeviceStatus* status);
  virtual ~CZEbDMM() = default;

  // Resets the multimeter function of the device.
  int16_t ZEbResetDMM();

  ZEB_DMM& getTable() { return m_Table; }

 private:
  ZEB_DMM m_Table;
  uint16_t m_ResetOrder[2] = {1, ZEB_ORD_DMM_RESET};
  uint16_t m_ResetResponse[6] = {};
};
