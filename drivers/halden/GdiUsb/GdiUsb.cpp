/*
 * Runs the link's four connections as one set and turns the device's status messages into events
 * for the owner. Initiation must come first: openDevice refuses to go on without it, then takes a
 * name from the enumeration, opens the control, command and status connections on that name and
 * starts the listener. Each decoded status is compared with the one before it, kept in
 * m_PrevState, to log what changed and to choose the events. Shutdown closes everything and waits
 * for the listener, which also uses this object.
 */
#include "GdiUsb.h"

#include <string>

#include "GdiLog.h"
#include "Halden_ProtDef.h"

namespace {

// The fifteen status bits: field, change-list name, level of a change (0:
// the level stays).
struct TStatusBit {
  bool UsbDeviceState::*field;
  const char* name;
  int32_t level;
};

// The position in the table is the bit number in m_unSTATUS, so entries must not be reordered or
// left out: bSTOPQ is entry 7 and therefore bit 7. Bit 15 has no entry and shows only in the raw
// word.
constexpr TStatusBit kStatusBits[] = {
    {&UsbDeviceState::m_bRESET_IN, "bRESET_IN, ", HLOG_ERROR}, {&UsbDeviceState::m_bWDTR, "bWDTR, ", HLOG_ERROR},
    {&UsbDeviceState::m_bKEYF, "bKEYF, ", HLOG_INFO},          {&UsbDeviceState::m_bERROR, "bERROR, ", HLOG_ERROR},
    {&UsbDeviceState::m_bRDY, "bRDY, ", HLOG_ERROR},           {&UsbDeviceState::m_bDLFA, "bDLFA, ", HLOG_ERROR},
    {&UsbDeviceState::m_bMTFA, "bMTFA, ", HLOG_ERROR},         {&UsbDeviceState::m_bSTOPQ, "bSTOPQ, ", HLOG_ERROR},
    {&UsbDeviceState::m_bASYN, "bASYN, ", 0},                  {&UsbDeviceState::m_bDCOFF, "bDCOFF, ", HLOG_ERROR},
    {&UsbDeviceState::m_bDZS, "bDZS, ", HLOG_ERROR},           {&UsbDeviceState::m_bCAL, "bCAL, ", HLOG_INFO},
    {&UsbDeviceState::m_bKEY, "bKEY, ", HLOG_INFO},            {&UsbDeviceState::m_bBUSY, "bBUSY, ", HLOG_ERROR},
    {&UsbDeviceState::m_bMIB, "bMIB, ", HLOG_ERROR},
};

// The result points into the caller's buffer and holds only until that buffer is used again.
const char* FieldName(const char* listName, std::string& buffer) {
  // "bKEY, " names the field m_bKEY.
  buffer = std::string("m_") + listName;
  // Cuts the closing comma and blank, so every name in the table has to end with these two
  // characters.
  buffer.resize(buffer.size() - 2);
  return buffer.c_str();
}

}  // namespace

// Both words arrive low byte first. The bytes 00 00 80 10 give a firmware word of 0 and m_unSTATUS
// 1080h, which sets bits 7 and 12: m_bSTOPQ and m_bKEY.
UsbDeviceState UsbDeviceState::Decode(const uint8_t (&message)[4]) {
  UsbDeviceState state;
  state.m_bValid = true;
  state.m_nERROR_STAT = static_cast<int16_t>(message[0] | (message[1] << 8));
  state.m_unSTATUS = static_cast<uint16_t>(message[2] | (message[3] << 8));
  for (size_t bit = 0; bit < std::size(kStatusBits); ++bit) {
    state.*kStatusBits[bit].field = (state.m_unSTATUS >> bit) & 1u;
  }
  return state;
}

CGdiUsb::CGdiUsb(IGdiUsbOwner* owner) : CPA_API4_3("StdLog_PA"), m_pOwner(owner) {}

// Does nothing more when a derived link has already run shutdown.
CGdiUsb::~CGdiUsb() {
  shutdown();
}

void CGdiUsb::shutdown() {
  // The exchange lets only the first caller through; later calls return at once, without waiting
  // for the first to finish.
  if (m_bShutDown.exchange(true)) return;
  HALDEN_USB_LOG(HLOG_WARN, "--> CGdiUsb::~CGdiUsb");
  // Set before the pipes close, so that the request is already visible when a blocked read
  // returns.
  m_bDestroyRequest = true;
  // Closing the status pipe ends a listener blocked in its read; the timer
  // is stopped and every step still running on it awaited, so that none
  // touches the link after this.
  concludeConnections();
  m_Taster.deactivateTaster();
  m_Taster.waitForIdle();
  m_bListenerStopped = true;
  HALDEN_USB_LOG(HLOG_WARN, "<-- CGdiUsb::~CGdiUsb");
}

// All or nothing: old bindings go first, and one failure concludes all four connections again and
// returns that connection's code. Passing this object as parent gives the connections their way to
// the owner and to each other.
int16_t CGdiUsb::initConnections() {
  concludeConnections();
  for (CGdiUsbConn* conn : {static_cast<CGdiUsbConn*>(&m_Info), static_cast<CGdiUsbConn*>(&m_Ctrl),
                            static_cast<CGdiUsbConn*>(&m_Command), static_cast<CGdiUsbConn*>(&m_Taster)}) {
    if (const int16_t r = conn->initiate(this); r != 0) {
      HALDEN_USB_LOG(HLOG_ERROR, "Initialization of CommType '%s' failed (%d) : conclude all other",
                     conn->getTypeName().c_str(), r);
      concludeConnections();
      return r;
    }
  }
  return 0;
}

// A failure does not end the loop, so each connection gets its conclude; the first failure is what
// the caller sees.
int16_t CGdiUsb::concludeConnections() {
  int16_t first = 0;
  for (CGdiUsbConn* conn : {static_cast<CGdiUsbConn*>(&m_Info), static_cast<CGdiUsbConn*>(&m_Ctrl),
                            static_cast<CGdiUsbConn*>(&m_Command), static_cast<CGdiUsbConn*>(&m_Taster)}) {
    if (const int16_t r = conn->conclude(); r != 0) {
      HALDEN_USB_LOG(HLOG_WARN, "Conclusion of CommType '%s' failed (%d) : ignore", conn->getTypeName().c_str(), r);
      if (first == 0) first = r;
    }
  }
  return first;
}

int16_t CGdiUsb::closeConnections() {
  int16_t first = 0;
  for (CGdiUsbConn* conn : {static_cast<CGdiUsbConn*>(&m_Info), static_cast<CGdiUsbConn*>(&m_Ctrl),
                            static_cast<CGdiUsbConn*>(&m_Command), static_cast<CGdiUsbConn*>(&m_Taster)}) {
    if (const int16_t r = conn->close(); r != 0) {
      HALDEN_USB_LOG(HLOG_WARN, "Closing of Connection '%s::%s' failed (%d) : ignore", conn->getTypeName().c_str(),
                     conn->getChannelName().c_str(), r);
      if (first == 0) first = r;
    }
  }
  return first;
}

int16_t CGdiUsb::checkInitiated() {
  for (CGdiUsbConn* conn : {static_cast<CGdiUsbConn*>(&m_Info), static_cast<CGdiUsbConn*>(&m_Ctrl),
                            static_cast<CGdiUsbConn*>(&m_Command), static_cast<CGdiUsbConn*>(&m_Taster)}) {
    if (const int16_t r = conn->getInitiateStatus(); r != 0) return r;
  }
  return 0;
}

// The initiate statuses are asked first, so a missing communication type is reported ahead of a
// channel that is merely closed.
int16_t CGdiUsb::checkOpen() {
  if (const int16_t r = checkInitiated(); r != 0) return r;
  for (CGdiUsbConn* conn : {static_cast<CGdiUsbConn*>(&m_Info), static_cast<CGdiUsbConn*>(&m_Ctrl),
                            static_cast<CGdiUsbConn*>(&m_Command), static_cast<CGdiUsbConn*>(&m_Taster)}) {
    if (const int16_t r = conn->getOpenStatus(); r != 0) return r;
  }
  return 0;
}

int16_t CGdiUsb::openDevice() {
  closeConnections();
  if (const int16_t r = checkInitiated(); r != 0) return r;
  if (const int16_t r = m_Info.open("USB_Enumerator"); r != 0) return r;
  const std::vector<std::string> names = m_Info.GetDeviceInfo();
  if (names.empty()) {
    HALDEN_USB_LOG(HLOG_ERROR, "No device connected");
    return GDIERROR_RUN_CONEC_ERR;
  }
  if (names.size() > 1) HALDEN_USB_LOG(HLOG_ERROR, "More than one device connected : using of first");
  // Points into the names vector, which has to outlive the three opens below.
  const char* name = names.front().c_str();
  if (const int16_t r = m_Ctrl.open(name); r != 0) {
    HALDEN_USB_LOG(HLOG_ERROR, "Opening of Ctrl-Device-Connection '%s' failed (%d) : close all other", name, r);
    closeConnections();
    return r;
  }
  if (const int16_t r = m_Command.open(name); r != 0) {
    HALDEN_USB_LOG(HLOG_ERROR, "Opening of Command-Connection '%s' failed (%d) : abort", name, r);
    closeConnections();
    return r;
  }
  if (const int16_t r = m_Taster.open(name); r != 0) {
    HALDEN_USB_LOG(HLOG_ERROR, "Opening of Status-Connection '%s' failed (%d) : abort", name, r);
    closeConnections();
    return r;
  }
  // From here on failures are logged and passed over: a result of 0 means that the channels are
  // open, not that these steps or the listener's start succeeded.
  if (const int16_t r = m_Ctrl._USBExt_getCfgStatusLen(); r != 0) {
    HALDEN_USB_LOG(HLOG_ERROR, "_USBExt_getCfgStatusLen() failed (%d) : ignore", r);
  }
  if (const int16_t r = m_Ctrl._USBExt_getVersionInfo(); r != 0) {
    HALDEN_USB_LOG(HLOG_ERROR, "_USBExt_getVersionInfo() failed (%d) : ignore", r);
  }
  // In USB, configuration 0 stands for the unconfigured state, so the request for 1 has to be the
  // later of the two.
  if (const int16_t r = m_Ctrl._USBExt_SetConfiguration(0); r != 0) {
    HALDEN_USB_LOG(HLOG_ERROR, "_USBExt_setConfiguration(0) failed (%d) : ignore", r);
  }
  if (const int16_t r = m_Ctrl._USBExt_SetConfiguration(1); r != 0) {
    HALDEN_USB_LOG(HLOG_ERROR, "_USBExt_setConfiguration(1) failed (%d) : ignore", r);
  }
  // The listener starts last, once the control requests above are through.
  if (const int16_t r = m_Taster.activateTaster(); r != 0) {
    HALDEN_USB_LOG(HLOG_ERROR, "activateTaster() failed (%d) : ignore", r);
  }
  return 0;
}

void CGdiUsb::setDeviceStatus(int32_t state) {
  if (m_pOwner != nullptr) m_pOwner->setDeviceStatus(state);
}

// Takes one decoded message, logs it in full, then logs the changes and raises the events.
// m_PrevState is used without a lock, so calls must not overlap.
void CGdiUsb::onNewState(const UsbDeviceState& state) {
  HALDEN_USB_LOG(HLOG_DATA, "New state");
  HALDEN_USB_LOG(HLOG_DATA, "m_bValid = %d", state.m_bValid ? 1 : 0);
  HALDEN_USB_LOG(HLOG_DATA, "m_nERROR_STAT = %04Xh", static_cast<unsigned>(static_cast<uint16_t>(state.m_nERROR_STAT)));
  HALDEN_USB_LOG(HLOG_DATA, "m_unSTATUS = %04Xh", static_cast<unsigned>(state.m_unSTATUS));
  std::string fieldName;
  for (const TStatusBit& bit : kStatusBits) {
    HALDEN_USB_LOG(HLOG_DATA, "%s = %d", FieldName(bit.name, fieldName), state.*bit.field ? 1 : 0);
  }
  // The new state is stored before any event runs, so that the early return below also leaves a
  // base for the next comparison.
  const UsbDeviceState previous = m_PrevState;
  m_PrevState = state;
  // With no valid state before it, a message has nothing to be compared with. Only a stop that is
  // already queued is acted on; a set key or calibration bit raises no event here.
  if (!previous.m_bValid) {
    if (state.m_bSTOPQ) ZeOnStop();
    return;
  }
  std::string changes = "State switching : ";
  int32_t level = HLOG_DATA;
  if (state.m_nERROR_STAT != previous.m_nERROR_STAT) {
    changes += "ERROR_STAT, ";
    level = HLOG_ERROR;
    // Called for the log line it writes; the translated code is not used.
    mapFirmwareError(static_cast<uint16_t>(state.m_nERROR_STAT));
  }
  for (const TStatusBit& bit : kStatusBits) {
    if (state.*bit.field == previous.*bit.field) continue;
    changes += bit.name;
    if (bit.level != 0) level = bit.level;
  }
  HALDEN_USB_LOG(level, "%s", changes.c_str());
  // Tests the state and not a change: while the key bit stays set, with m_bKEYF clear and no
  // firmware error, each further message calls onTaster again. The calibration event below, in
  // contrast, follows both edges of its bit.
  if (m_pOwner != nullptr && state.m_nERROR_STAT == 0 && state.m_bKEY && !state.m_bKEYF) m_pOwner->onTaster(state);
  if (m_pOwner != nullptr && state.m_bCAL != previous.m_bCAL) m_pOwner->onCalib(state);
  // A change of the stop bit takes precedence: data loss is reported only on the rise of m_bDZS in
  // a message that leaves m_bSTOPQ as it was.
  if (state.m_bSTOPQ != previous.m_bSTOPQ) {
    if (state.m_bSTOPQ) {
      ZeOnStop();
    } else {
      ZeOnStopQ();
    }
  } else if (m_pOwner != nullptr && state.m_bDZS && !previous.m_bDZS) {
    m_pOwner->onDataLost(state);
  }
}
