/*
 * Opens, calibrates, tests and closes the measuring device and passes its events on to the owner.
 * Calibration, self test and cable check each build an order whose word 0 counts the words after
 * it, send it with ZebOrderDEV and collect the answer with ZebReadDEV. The instrument parts share
 * the status block held by m_Dev; its active flags choose what ResetAll resets and make
 * calibration and cable check refuse while a measurement is active. The operations hold
 * m_ApiMutex, which must be re-entrant because open calls init and calibration while holding it.
 * The event handlers do not take it themselves.
 */
#include "zeb_zeco.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "GdiLog.h"
#include "zeb_util.h"

namespace {

// One calibration mode: its order words 2, 3 and 4, and whether the input
// channel chooses words 2, 6 and 7.
struct TCalMode {
  int32_t mode;
  uint16_t selector;  // word 2
  uint16_t coupling;  // word 3
  uint16_t input;     // word 4
  bool byChannel;
  // Read only where byChannel is set; it then decides between 4 and the per-channel value for word
  // 2.
  bool scope;         // word 2 stays 4 whatever the channel
};

// In the rows with byChannel the selector given here is only a placeholder: ZEbCalibrateZECO
// overwrites word 2 for them. The _AC rows differ from their plain partners in word 3 alone.
const TCalMode kCalModes[] = {
    {ZEB_CAL_INVALID, 0, 0, 0, false, false},
    {ZEB_CAL_ZECO, 7, 0, 0x0001, false, false},
    {ZEB_CAL_RES, 1, 0, 0x0002, false, false},
    {ZEB_CAL_R10, 1, 0, 0x0004, false, false},
    {ZEB_CAL_URD, 1, 0, 0x0008, false, false},
    {ZEB_CAL_URD_AC, 1, 1, 0x0008, false, false},
    {ZEB_CAL_INLINE, 1, 0, 0x0010, false, false},
    {ZEB_CAL_INLINE_AC, 1, 1, 0x0010, false, false},
    {ZEB_CAL_DSO1, 2, 0, 0x0100, false, false},
    {ZEB_CAL_DSO1_AC, 2, 2, 0x0100, false, false},
    {ZEB_CAL_DSO2, 0, 0, 0x0200, false, false},
    {ZEB_CAL_DSO2_AC, 0, 2, 0x0200, false, false},
    {ZEB_CAL_CUR, 0, 0, 0x0400, true, false},
    {ZEB_CAL_CUR_AC, 0, 2, 0x0400, true, false},
    {ZEB_CAL_CUR2, 0, 0, 0x0800, true, false},
    {ZEB_CAL_CUR2_AC, 0, 2, 0x0800, true, false},
    {ZEB_CAL_CUR3, 0, 0, 0x1000, true, false},
    {ZEB_CAL_CUR3_AC, 0, 2, 0x1000, true, false},
    {ZEB_CAL_CUR4, 0, 0, 0x2000, true, false},
    {ZEB_CAL_CUR4_AC, 0, 2, 0x2000, true, false},
    {ZEB_CAL_CUR_SCOPE, 4, 0, 0x0400, true, true},
    {ZEB_CAL_CUR2_SCOPE, 4, 0, 0x0800, true, true},
    {ZEB_CAL_CUR3_SCOPE, 4, 0, 0x1000, true, true},
    {ZEB_CAL_CUR4_SCOPE, 4, 0, 0x2000, true, true},
};

// Searches by value because the mode numbers have gaps (there is no 2, and 22 is followed by 34),
// so a mode cannot serve as an index. Null means that the mode has no row.
const TCalMode* calMode(int32_t mode) {
  for (const TCalMode& m : kCalModes) {
    if (m.mode == mode) return &m;
  }
  return nullptr;
}

const ZeConnector kConnectors[] = {
    {"URDI", 440, 373}, {"DSO1", 500, 671}, {"DSO2", 600, 671}, {"KV", 183, 671},
    {"SZ", 550, 373},   {"T/D", 216, 373},  {"TZ", 266, 671},
};

// A plug field of the cable answer: 1 for bits 0..3, 2 for bits 4..7.
uint32_t plugged(uint16_t word) {
  // The low four bits win when both halves are set: 0x21 gives 1, 0x20 gives 2.
  if ((word & 0x0F) != 0) return 1;
  if ((word & 0xF0) != 0) return 2;
  return 0;
}

}  // namespace

// The table is static: the pointer stays valid for the whole run and the caller must not free it.
const ZeConnector* CZelibConnector::getConnectorTable(int32_t& count) {
  count = static_cast<int32_t>(sizeof kConnectors / sizeof kConnectors[0]);
  return kConnectors;
}

const ZeConnector* CZelibConnector::getConnector(const char* name) {
  if (name == nullptr) return nullptr;
  for (const ZeConnector& c : kConnectors) {
    if (std::strcmp(c.name, name) == 0) return &c;
  }
  return nullptr;
}

// The parts are constructed before m_Dev, since the base class comes first and members follow
// their order of declaration. They therefore start with null pointers and get the device and its
// status block through bind in the body. Nothing may use m_pStatus before that.
CZelib::CZelib(IZelibOwner* owner)
    : CZEbDMM(this, nullptr, nullptr),
      m_Scope(this, nullptr, nullptr),
      m_Multi(this, nullptr, this, &m_Scope, nullptr),
      m_Remote(this, nullptr, nullptr),
      m_Dev(this),
      m_ApiMutex(5000, "Zelib-API-Mutex"),
      m_pOwner(owner) {
  ZeDeviceStatus* status = &m_Dev.getStatus();
  bind(this, &m_Dev, status);
  m_Scope.bind(this, &m_Dev, status);
  m_Multi.bind(this, &m_Dev, status);
  m_Remote.bind(this, &m_Dev, status);
}

// Members die in reverse order of declaration, so m_ApiMutex would be destroyed before m_Dev. The
// explicit shutdown makes up for that order.
CZelib::~CZelib() {
  // The link's listener calls back into this object: it must be gone
  // before the mutex and the parts are.
  m_Dev.shutdown();
}

// Every non-zero argument is stored as 1. The status block is cleared first, because clearing it
// later would lose the realDevice flag, and the flag is in place before ZebInitDEV runs.
int16_t CZelib::ZEbInitZECO(int32_t realDevice) {
  CZeCall call(HLOG_ZELIB, "*** ZEbInitZECO ***", &m_ApiMutex);
  if (call.failed()) return call.lockResult();
  m_pStatus->clear();
  m_pStatus->realDevice = 1;
  if (realDevice == 0) {
    m_pStatus->realDevice = 0;
    // The fixed seed makes std::rand deliver the same sequence after each init without a real
    // device.
    std::srand(0);
  }
  if (const int16_t r = m_Dev.ZebInitDEV(); r != 0) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "ZebInitDEV failed : %d : abort", r);
    return call.Return(r);
  }
  return call.Return(0);
}

// Only a failed lock, init or device open makes this fail. The steps after ZebOpenDEV are logged
// when they fail, and the device still counts as opened with result 0.
int16_t CZelib::ZEbOpenZECO(int32_t realDevice) {
  CZeCall call(HLOG_ZELIB, "CZelib::ZEbOpenZECO", &m_ApiMutex);
  if (call.failed()) return call.lockResult();
  if (const int16_t r = ZEbInitZECO(realDevice); r != 0) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "ZEbInitZECO failed: %d : abort", r);
    return call.Return(r);
  }
  if (const int16_t r = m_Dev.ZebOpenDEV(); r != 0) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "ZebOpenDEV failed: %d : abort", r);
    return call.Return(r);
  }
  if (const int16_t r = m_Remote.ZEbSetupREMOTE(); r != 0) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_WARN, "CZelib::ZEbSetupREMOTE() failed (%d) : ignore", r);
  }
  // The resets form a fallback chain: the multi reset runs only when the multimeter reset has
  // failed, and the scope reset only when both have.
  if (const int16_t r = ZEbResetDMM(); r != 0) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_WARN, "CZelib::ZEbResetDMM() failed (%d) : ignore", r);
    if (const int16_t m = m_Multi.ZEbResetMULTI(); m != 0) {
      HALDEN_LOG(HLOG_ZELIB, HLOG_WARN, "CZelib::ZEbResetMULTI() failed (%d) : ignore", m);
      if (const int16_t s = m_Scope.ZEbResetSCOPE(); s != 0) {
        HALDEN_LOG(HLOG_ZELIB, HLOG_WARN, "CZelib::ZEbResetSCOPE() failed (%d) : ignore", s);
      }
    }
  }
  // Mode ZEB_CAL_ZECO has no byChannel in its row, so channel 0 is never looked at. The words
  // after the order code become 7, 0, 1, 0, 0, 0.
  const ZEB_CALI cali{ZEB_CAL_ZECO, 0};
  if (const int16_t r = ZEbCalibrateZECO(&cali); r != 0) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_WARN, "CZelib::ZEbCalibrateZECO() failed (%d) : continue", r);
  }
  m_pStatus->openWord = 0;
  if (m_pOwner != nullptr) m_pOwner->resetConnectorSettings(true);
  return call.Return(0);
}

// The call object gets no mutex here and writes only the entry and exit lines, because the stop
// has to go out before the wait for the mutex. Later failures are logged and passed over so that
// the remaining steps still run; only the lock's code or that of ZebEndDEV is returned.
int16_t CZelib::ZEbCloseZECO() {
  CZeCall call(HLOG_ZELIB, "CZelib::ZEbCloseZECO");
  // The stop ends a read that waits on the device while holding the mutex.
  if (const int16_t r = m_Dev.ZebStopDEV(); r != 0) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_WARN, "CZelib::ZEbStop : failed (%d) : ignore", r);
  }
  // When this wait fails, the stop has already been sent but nothing has been reset or closed.
  CGDIMutexLock lock(m_ApiMutex);
  if (!lock.IsTaken()) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "%s : Didn't get Zelib-API-Mutex (%d) : abort", call.name(), lock.GetResult());
    return call.Return(lock.GetResult());
  }
  if (const int16_t r = ResetAll(); r != 0) HALDEN_LOG(HLOG_ZELIB, HLOG_WARN, "ResetAll failed: %d : ignore", r);
  if (const int16_t r = m_Remote.ZEbResetREMOTE(); r != 0) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_WARN, "ZEbResetREMOTE failed: %d : ignore", r);
  }
  if (m_pOwner != nullptr) m_pOwner->resetConnectorSettings(false);
  // Only the close depends on an open device. ZebEndDEV below runs in either case, so it also
  // follows an init that never got as far as an open.
  if (ZeIsOpen()) {
    if (const int16_t r = m_Dev.ZebCloseDEV(); r != 0) {
      HALDEN_LOG(HLOG_ZELIB, HLOG_WARN, "ZebCloseDEV failed: %d : ignore", r);
    }
  }
  if (const int16_t r = m_Dev.ZebEndDEV(); r != 0) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_WARN, "ZebEndDEV failed: %d : ignore", r);
    return call.Return(r);
  }
  return call.Return(0);
}

// Resets just the one instrument that getActiveInstrument names and does nothing when none is
// active. A failed reset is only logged, so a non-zero result means that the mutex was not
// obtained.
int16_t CZelib::ResetAll() {
  CZeCall call(HLOG_ZELIB, "CZelib::ResetAll", &m_ApiMutex);
  if (call.failed()) return call.lockResult();
  switch (getActiveInstrument()) {
    case 1:
      if (const int16_t r = ZEbResetDMM(); r != 0) {
        HALDEN_LOG(HLOG_ZELIB, HLOG_WARN, "ZEbResetDMM() failed (%d) : continue", r);
      }
      break;
    case 2:
      if (const int16_t r = m_Scope.ZEbResetSCOPE(); r != 0) {
        HALDEN_LOG(HLOG_ZELIB, HLOG_WARN, "ZEbResetSCOPE() failed (%d) : continue", r);
      }
      break;
    case 3:
      if (const int16_t r = m_Multi.ZEbResetMULTI(); r != 0) {
        HALDEN_LOG(HLOG_ZELIB, HLOG_WARN, "ZEbResetMULTI() failed (%d) : continue", r);
      }
      break;
    default:
      break;
  }
  return call.Return(0);
}

// The order of the tests is a ranking: with both multiActive and dmmActive set the answer is 3,
// and ResetAll then calls only ZEbResetMULTI.
int32_t CZelib::getActiveInstrument() const {
  if (m_pStatus->multiActive != 0) return 3;
  if (m_pStatus->scopeActive != 0) return 2;
  if (m_pStatus->dmmActive != 0) return 1;
  return 0;
}

bool CZelib::ZeIsOpen() { return m_Dev.ZeIsOpen(); }

int16_t CZelib::ZEbCalibrateZECO(const ZEB_CALI* cali) {
  // CZeCall keeps the bare pointer to its name for the exit line, so the label must be declared
  // before the call object, to outlive it, and must not change afterwards.
  std::string label = "CZelib::ZEbCalibrateZECO";
  if (cali == nullptr) {
    label += "(NULL)";
  } else {
    const bool known = calMode(cali->calMode) != nullptr;
    label += "(" + std::string(known ? ZEbEnumName(20, cali->calMode) : "???") + "," + std::to_string(cali->channel) +
             ")";
  }
  CZeCall call(HLOG_ZELIB, label.c_str(), &m_ApiMutex);
  if (call.failed()) return call.lockResult();
  ZEbDumpCALI(cali);
  if (cali == nullptr) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "Invalid calibration mode : %d : abort", ZEBERR_ZECAL_FUN);
    return call.Return(ZEBERR_ZECAL_FUN);
  }
  m_pStatus->setupOrReset = 1;
  if (m_pStatus->dmmActive != 0 || m_pStatus->scopeActive != 0 || m_pStatus->multiActive != 0) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "Calibration requires non active measurement: %d : abort", ZEBERR_PROTO);
    return call.Return(ZEBERR_PROTO);
  }
  const TCalMode* m = calMode(cali->calMode);
  if (m == nullptr) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "Invalid calibration mode : %d : abort", ZEBERR_ZECAL_FUN);
    return call.Return(ZEBERR_ZECAL_FUN);
  }
  // Word 0 is 7 for the seven words that follow. Words 6 and 7 stay 0 unless the mode goes by
  // channel.
  uint16_t order[8] = {7, ZEB_ORD_CALIBRATE, m->selector, m->coupling, m->input, 0, 0, 0};
  if (m->byChannel) {
    // One row per channel, holding words 2, 6 and 7. Words 6 and 7 carry the codes 5 and 3 in the
    // channel's own four bits. ZEB_CAL_CUR on channel 3 gives word 2 = 1, word 4 = 0x0400, word 6
    // = 0x0500 and word 7 = 0x0300; ZEB_CAL_CUR_SCOPE on the same channel differs only in word 2 =
    // 4.
    static const uint16_t kByChannel[4][3] = {
        {1, 0x0005, 0x0003}, {2, 0x0050, 0x0030}, {1, 0x0500, 0x0300}, {2, 0x5000, 0x3000}};
    if (cali->channel >= 1 && cali->channel <= 4) {
      const uint16_t(&c)[3] = kByChannel[cali->channel - 1];
      order[2] = m->scope ? 4 : c[0];
      order[6] = c[1];
      order[7] = c[2];
    } else {
      // A channel outside 1 to 4 is not refused: the order goes out with words 6 and 7 at 0.
      order[2] = m->scope ? 4 : 0;
    }
  }
  if (const int16_t r = m_Dev.ZebOrderDEV(order); r != 0) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "ZebOrderDEV failed : %d : abort", r);
    return call.Return(r);
  }
  // The answer's words are not evaluated; the result code of the read alone decides. If it fails,
  // a stop is sent, and the caller gets the read's code even when the stop fails too.
  uint16_t response[6] = {};
  if (const int16_t r = m_Dev.ZebReadDEV(response, 6); r != 0) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "ZebReadDEV failed : %d : abort", r);
    if (const int16_t s = m_Dev.ZebStopDEV(); s != 0) {
      HALDEN_LOG(HLOG_ZELIB, HLOG_WARN, "ZebStopDEV failed : %d : ignore", s);
    }
    return call.Return(r);
  }
  return call.Return(0);
}

int16_t CZelib::ZEbSelfTest(uint16_t (&result)[3]) {
  // Cleared before the lock is tried, so the caller finds zeros after any failure.
  result[0] = result[1] = result[2] = 0;
  CZeCall call(HLOG_ZELIB, "CZelib::ZEbSelfTest", &m_ApiMutex);
  if (call.failed()) return call.lockResult();
  const uint16_t order[3] = {2, ZEB_ORD_SELFTEST, 0x000F};
  if (const int16_t r = m_Dev.ZebOrderDEV(order); r != 0) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "ZebOrderDEV failed : %d : abort", r);
    return call.Return(r);
  }
  // Has room for the count word, 18 words of answer and the three trailer words. Only words 3 to 5
  // are handed out.
  uint16_t response[22] = {};
  if (const int16_t r = m_Dev.ZebReadDEV(response, 22); r != 0) {
    m_Dev.ZebStopDEV();
    HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "ZebReadDEV failed : %d : abort", r);
    return call.Return(r);
  }
  result[0] = response[3];
  result[1] = response[4];
  result[2] = response[5];
  return call.Return(0);
}

// The record is cleared once the lock is held, and field[8] is set last, so after a refused or
// failed request it is 0 and the other fields must not be used. If the lock fails, the record is
// left untouched.
int16_t CZelib::ZEbCableZECO(ZeCableInfo* info) {
  CZeCall call(HLOG_ZELIB, "CZelib::ZEbCableZECO", &m_ApiMutex);
  if (call.failed()) return call.lockResult();
  if (info == nullptr) return call.Return(ZEBERR_DEVSETUP_BUF);
  *info = ZeCableInfo{};
  m_pStatus->setupOrReset = 1;
  if (m_pStatus->dmmActive != 0 || m_pStatus->scopeActive != 0 || m_pStatus->multiActive != 0) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "Cable info request requires non measuring device : %d : abort", ZEBERR_PROTO);
    return call.Return(ZEBERR_PROTO);
  }
  const uint16_t order[2] = {1, ZEB_ORD_CABLE};
  if (const int16_t r = m_Dev.ZebOrderDEV(order); r != 0) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "ZebOrderDEV failed : %d : abort", r);
    return call.Return(r);
  }
  uint16_t r[20] = {};
  if (const int16_t code = m_Dev.ZebReadDEV(r, 20); code != 0) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "ZebReadDEV failed : %d : abort", code);
    return call.Return(code);
  }
  // The decoding starts at word 3 of the answer; word 9 is not used. In fields 3, 6 and 7 the
  // value 255 stands for a code without an assigned number.
  uint32_t* f = info->field;
  f[0] = r[3] != 0 ? 1 : 0;
  f[1] = plugged(r[4] & 0xFF);
  f[2] = plugged(r[5] & 0xFF);
  // Only bits 4 to 7 count, so 0x35 gives 2. Zero is not a case of its own here and gives 255.
  switch (r[6] & 0xF0) {
    case 0x20: f[3] = 1; break;
    case 0x30: f[3] = 2; break;
    default: f[3] = 255; break;
  }
  // The lowest non-zero group of four bits wins: 0x0120 gives 2, although bits 8 to 11 are set as
  // well.
  if ((r[7] & 0x000F) != 0) {
    f[4] = 1;
  } else if ((r[7] & 0x00F0) != 0) {
    f[4] = 2;
  } else if ((r[7] & 0x0F00) != 0) {
    f[4] = 3;
  } else {
    f[4] = 0;
  }
  f[5] = (r[8] & 0x0F) != 0 ? 4 : 0;
  switch (r[10] & 0x0F) {
    case 0: f[6] = 0; break;
    case 2: f[6] = 1; break;
    case 3: f[6] = 2; break;
    default: f[6] = 255; break;
  }
  // Bit 3 overrides the rest. Otherwise the low three bits index the table: 0x0005 gives 4, while
  // 0x000D gives 255.
  if ((r[11] & 0x0008) != 0) {
    f[7] = 255;
  } else {
    static const uint32_t kProbe[8] = {0, 255, 1, 2, 3, 4, 5, 6};
    f[7] = kProbe[r[11] & 0x07];
  }
  f[8] = 1;
  return call.Return(0);
}

// Goes on only for an event without error status, with m_bKEY set and m_bKEYF clear.
// ZebPermitKeyDEV is called after the owner has handled the key, and also when there is no owner
// or the owner reports a failure.
void CZelib::onTaster(const UsbDeviceState& state) {
  if (state.m_nERROR_STAT != 0 || !state.m_bKEY || state.m_bKEYF) return;
  if (m_pOwner != nullptr) {
    if (const int16_t r = m_pOwner->onTaster(state); r != 0) {
      HALDEN_LOG(HLOG_ZELIB, HLOG_TRACE, "CVD5000_xm::onTaster failed (%d) : ignore", r);
    }
  }
  if (const int16_t r = m_Dev.ZebPermitKeyDEV(); r != 0) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_TRACE, "ZEbSetupREMOTE failed (%d) : ignore", r);
  }
}

void CZelib::onCalib(const UsbDeviceState& state) {
  // Without an owner the event is dropped. The handler returns nothing, so an owner's failure can
  // only be logged; the two handlers below work the same way.
  if (m_pOwner == nullptr) return;
  if (const int16_t r = m_pOwner->onCalib(state); r != 0) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_TRACE, "CVD5000_xm::onCalib failed (%d) : ignore", r);
  }
}

void CZelib::onDataLost(const UsbDeviceState& state) {
  if (m_pOwner == nullptr) return;
  if (const int16_t r = m_pOwner->onDataLost(state); r != 0) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_TRACE, "CVD5000_xm::onDataLost failed (%d) : ignore", r);
  }
}

void CZelib::setDeviceStatus(int32_t state) {
  if (m_pOwner == nullptr) return;
  if (const int16_t r = m_pOwner->setDeviceStatus(state); r != 0) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_TRACE, "CVD5000_xm::setDeviceStatus failed (%d) : ignore", r);
  }
}
