/*
 * Carries orders to the device and answers back, through the management layer or, while
 * m_Status.realDevice is 0, through the simulator. ZebOrderDEV and ZebReadDEV move one block each,
 * and a read that got through ends in checkResponse. ZEbSetup and ZEbReset pair one order with one
 * answer. ZEbRead keeps its state in m_Status between calls, so that an asynchronous measurement
 * is ordered once and then polled until its answer carries the completed bit.
 */
#include "zeb_dev.h"

#include <new>

#include "GdiLog.h"
#include "zeb_util.h"
#include "Halden_ProtDef.h"

namespace {

constexpr uint16_t kStatusError = 0x0001;      // r[1] bit 0
constexpr uint16_t kStatusCompleted = 0x8000;  // r[1] bit 15

// Levels pass to CGdiLog unconverted, so the two sides must agree on these values.
static_assert(CZEbTEST::ILog::kError == HLOG_ERROR && CZEbTEST::ILog::kTrace == HLOG_TRACE);

// The simulator writes to the device object's logger.
class CSimulatorLog : public CZEbTEST::ILog {
 public:
  bool accepts(int32_t level) const override { return CGdiLog::getLogger(HLOG_DEVIC)->accepts(level); }
  void write(int32_t level, const char* file, int32_t line, const char* text) override {
    // The text goes in as an argument, not as the format, so a percent sign in it is printed as it
    // stands.
    CGdiLog::logMessage(CGdiLog::getLogger(HLOG_DEVIC), HLOG_DEVIC, level, file, line, "%s", text);
  }
};

// Never destroyed: a device object still simulating while the program's
// static objects go keeps a whole log to write to.
CSimulatorLog* SimulatorLog() {
  // Raw bytes have no destructor to run at exit, and the static pointer's initialiser constructs
  // the object once even when several threads arrive together.
  alignas(CSimulatorLog) static unsigned char storage[sizeof(CSimulatorLog)];
  static CSimulatorLog* const log = new (storage) CSimulatorLog;
  return log;
}

}  // namespace

CZebDev::CZebDev(IGdiUsbOwner* owner)
    : CGdiMgt(owner), m_pTest(new CZEbTEST([this](uint32_t ms) { os_delay(ms); }, SimulatorLog())) {}

// The shutdown comes first, while the simulator and the status block still exist.
CZebDev::~CZebDev() {
  shutdown();
  delete m_pTest;
}

// In simulation the primitive is not run and the step counts as done. Event 0 means no trace
// block, which is what init and end pass; the others are traced only after success.
template <class Primitive>
int16_t CZebDev::linkStep(const char* name, const char* primitive, uint16_t event, Primitive run) {
  CZeCall trace(HLOG_DEVIC, name);
  int16_t r = 0;
  if (simulated()) {
    HALDEN_LOG(HLOG_DEVIC, HLOG_TRACE, "Simulation of '%s'", primitive);
  } else {
    r = run();
    if (r != 0) HALDEN_LOG(HLOG_DEVIC, HLOG_ERROR, "%s failed : %d", primitive, r);
  }
  if (r == 0 && event != 0) ZEbTraceBlock(event, nullptr);
  return trace.Return(r);
}

int16_t CZebDev::ZebInitDEV() {
  return linkStep("ZebInitDEV", "ZeInit", 0, [this] { return ZeInit(); });
}

int16_t CZebDev::ZebEndDEV() {
  return linkStep("ZebEndDEV", "ZeEnd", 0, [this] { return ZeEnd(); });
}

int16_t CZebDev::ZebOpenDEV() {
  return linkStep("ZebOpenDEV", "ZeOpen", 0xF001, [this] { return ZeOpen(); });
}

int16_t CZebDev::ZebCloseDEV() {
  return linkStep("ZebCloseDEV", "ZeClose", 0xF002, [this] { return ZeClose(); });
}

int16_t CZebDev::ZebStopDEV() {
  return linkStep("ZebStopDEV", "ZeStop", 0xF004, [this] { return ZeStop(); });
}

int16_t CZebDev::ZebPermitKeyDEV() {
  return linkStep("ZebPermitKeyDEV", "ZePermitKey", 0xF005, [this] { return ZePermitKey(); });
}

bool CZebDev::ZeIsOpen() {
  return simulated() || checkOpen() == 0;
}

int16_t CZebDev::ZebOrderDEV(const uint16_t* order) {
  CZeCall trace(HLOG_DEVIC, "ZebOrderDEV");
  const int16_t r = simulated() ? m_pTest->ZEbOrderTEST(order) : ZeOrder(order);
  if (r != 0) {
    HALDEN_LOG(HLOG_DEVIC, HLOG_ERROR, "%s failed : %d", simulated() ? "ZEbOrderTEST" : "ZeOrder", r);
    return trace.Return(r);
  }
  ZEbTraceBlock(1, order);
  return trace.Return(0);
}

// The order of the tests matters. A zero count is busy whatever the length, and a firmware error
// wins over a wrong length, so a short error block still gives its own code. The length must be
// the count word, the counted words and three trailer words: a 6-word read needs response[0] == 2.
int16_t CZebDev::checkResponse(const uint16_t* response, uint32_t length) {
  if (length == 0) return ZEBERR_DEVREAD_LEN;
  if (response[0] == 0) {
    HALDEN_LOG(HLOG_DEVIC, HLOG_TRACE, "%s : coded len = 0 -> ZEBERR_BUSY(%d)", "ZebReadDEV", ZEBERR_BUSY);
    return ZEBERR_BUSY;
  }
  if (length >= 3 && (response[1] & kStatusError) != 0) {
    const int16_t r = mapFirmwareError(response[2]);
    HALDEN_LOG(HLOG_DEVIC, HLOG_TRACE, "%s : Error in Status1 (%d)", "ZebReadDEV", r);
    return r;
  }
  if (length != static_cast<uint32_t>(response[0]) + 4) {
    HALDEN_LOG(HLOG_DEVIC, HLOG_TRACE, "%s : data received bad wrong len of data -> ZEBERR_DEVREAD_LEN(%d)",
               "ZebReadDEV", ZEBERR_DEVREAD_LEN);
    return ZEBERR_DEVREAD_LEN;
  }
  return 0;
}

int16_t CZebDev::ZebReadDEV(uint16_t* response, uint32_t length) {
  CZeCall trace(HLOG_DEVIC, "ZebReadDEV");
  if (response == nullptr) return trace.Return(HALDEN_ERR_NULL_BUFFER);
  int16_t r;
  if (simulated()) {
    r = m_pTest->ZEbReadTEST(response, length);
    // A busy answer reads as one: the checks tell it.
    if (r == ZEBERR_BUSY) r = 0;
  } else {
    // The device sends no trailer words: they read as the simulator's, not
    // as whatever the buffer held before.
    if (length >= 3) {
      // Set before the read because ZEbLoadResultDMM evaluates the trailer: bit 0x0008 in the last
      // word, with the first one 0, keeps status bit 0x2000 clear there.
      response[length - 3] = 0;
      response[length - 2] = 0;
      response[length - 1] = 8;
    }
    r = ZeRead(response, length);
  }
  if (r != 0) {
    HALDEN_LOG(HLOG_DEVIC, HLOG_ERROR, "%s failed : %d", simulated() ? "ZEbReadTEST" : "ZeRead", r);
    return trace.Return(r);
  }
  ZEbTraceBlock(2, response, length);
  return trace.Return(checkResponse(response, length));
}

int16_t CZebDev::orderAndRead(const uint16_t* order, uint16_t* response, uint32_t length) {
  if (const int16_t r = ZebOrderDEV(order); r != 0) {
    HALDEN_LOG(HLOG_DEVIC, HLOG_ERROR, "ZebOrderDEV failed : %d : abort", r);
    return r;
  }
  if (const int16_t r = ZebReadDEV(response, length); r != 0) {
    HALDEN_LOG(HLOG_DEVIC, HLOG_ERROR, "ZebReadDEV failed : %d : abort", r);
    return r;
  }
  return 0;
}

// Unlike in ZEbRead, a busy answer is returned as a failure here, and orderSent then keeps its old
// value.
int16_t CZebDev::ZEbSetup(const uint16_t* order, uint16_t* response, uint32_t length) {
  CZeCall trace(HLOG_DEVIC, "CZebDev::ZEbSetup");
  m_Status.setupOrReset = 1;
  if (const int16_t r = orderAndRead(order, response, length); r != 0) return trace.Return(r);
  m_Status.orderSent = 0;
  return trace.Return(0);
}

int16_t CZebDev::ZEbReset(const uint16_t* order, uint16_t* response, uint32_t length) {
  CZeCall trace(HLOG_DEVIC, "CZebDev::ZEbReset");
  m_Status.setupOrReset = 1;
  // Cleared before the order goes out, so even a failed reset makes the next asynchronous read
  // send a new order.
  m_Status.orderSent = 0;
  return trace.Return(orderAndRead(order, response, length));
}

int16_t CZebDev::ZEbRead(const uint16_t* order, uint16_t* response, uint32_t length) {
  CZeCall trace(HLOG_DEVIC, "CZebDev::ZEbRead");
  m_Status.setupOrReset = 0;
  const bool async = m_Status.async != 0;
  // New parameters make the outstanding order stale: it is stopped and orderSent cleared, so that
  // the test below sends the new order in this same call.
  if (async && m_Status.updatePending != 0) {
    if (const int16_t r = ZebStopDEV(); r != 0) {
      HALDEN_LOG(HLOG_DEVIC, HLOG_ERROR, "ZebStopDEV failed : %d : abort", r);
      return trace.Return(r);
    }
    m_Status.orderSent = 0;
  }
  // The asynchronous path orders once per completed answer, the synchronous
  // one unless the last answer was busy.
  if (async ? m_Status.orderSent == 0 : m_Status.continuous == 0) {
    if (const int16_t r = ZebOrderDEV(order); r != 0) {
      HALDEN_LOG(HLOG_DEVIC, HLOG_ERROR, "ZebOrderDEV failed : %d : abort", r);
      return trace.Return(r);
    }
    if (async) m_Status.orderSent = 1;
  }
  const int16_t r = ZebReadDEV(response, length);
  // The caller gets 0 here and has to recognise the missing result by the zero count in
  // response[0]. In asynchronous mode orderSent stays 1, so the next call only reads.
  if (r == ZEBERR_BUSY) {
    // No result yet: not an error of a cyclic read.
    trace.Return(r);
    return 0;
  }
  if (r != 0) {
    HALDEN_LOG(HLOG_DEVIC, HLOG_ERROR, "ZebReadDEV failed : %d : abort", r);
    return trace.Return(r);
  }
  // Without the completed bit the answer is an interim one, and an asynchronous order stays
  // outstanding for further reads.
  if ((response[1] & kStatusCompleted) != 0) {
    if (async) {
      m_Status.orderSent = 0;
    } else {
      m_Status.continuous = 0;
    }
  }
  return trace.Return(0);
}
