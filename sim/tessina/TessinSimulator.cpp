/*
 * Plays the tester's side of a framed serial protocol on a pseudo-terminal. A thread polls the
 * master side, cuts the bytes into requests, records each one and answers it from a table of
 * prepared payloads or, for the state request, from a small state machine of mode and sub-state.
 * Setters change table, state and pending faults under the lock the thread also takes. A command's
 * payload is chosen before the command moves the state, and an injected fault then distorts or
 * withholds the answer. Stop wakes the thread through a pipe and joins it before closing the
 * descriptors.
 */
#include "TessinSimulator.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "TessinFrame.h"

namespace {

// The top bit marks the first byte of a request, the other seven are the command: command 0x05
// arrives as 0x85.
constexpr uint8_t kRequestFlag = 0x80;
// A request longer than this is no request: the input is dropped.
constexpr uint16_t kMaxRequestPayload = 1024;

// SetDeviceId, SetFirmware and OnFlash patch bytes 0 to 1 and 4 to 5 of this payload in place, so
// the order of the head must stay in step with them.
std::vector<uint8_t> DefaultIdReply() {
  const uint8_t head[20] = {
      0x3C, 0x52,  // TessinA
      0x01, 0x02,  // bootloader 1.2
      0x04, 0x10,  // firmware 4.16
      0x12, 0x34,  // firmware checksum
      0x00, 0x2A,  // serial number
      0x07, 0xE1,  // production year 2017
      0x15, 0x06,  // 21 June
      0x07, 0xE1,  // calibration year
      0x01, 0x07,  // 1 July
      0x01, 0x02,  // one factory and two field calibrations
  };
  const char text[] = "simulated calibration bench";
  std::vector<uint8_t> id(kIdReplyLength, 0);
  std::memcpy(id.data(), head, sizeof(head));
  // The terminating zero is left out. memcpy checks nothing, so kIdReplyLength must be at least
  // 47: 20 head bytes and 27 characters.
  std::memcpy(id.data() + sizeof(head), text, sizeof(text) - 1);
  return id;
}

// Peels off the lowest byte first and fills from the last index down, which gives big-endian order
// on any host. 1.0 becomes 3F F0 and six zero bytes.
std::vector<uint8_t> DoubleBE(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  std::vector<uint8_t> bytes(8);
  for (int i = 7; i >= 0; --i) {
    bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(bits);
    bits >>= 8;
  }
  return bytes;
}

// Sub-state codes of the raw modes.
uint8_t WaitingCode(uint8_t mode) {
  // The sub-state CMD_STARTPROC sets, left for the measuring code when the button is pressed. A
  // mode without an entry gets 0, the same as idle.
  switch (mode) {
    case 1:
    case 2:
    case 4:
      return 24;
    case 3:
      return 96;
    case 8:
    case 10:
    case 11:
      return 1;
    default:
      return 0;
  }
}

// Mode 8 runs through 1, 4 and 5 (waiting, measuring, finished) but mode 10 through 1, 2 and 3, so
// the three tables must be changed together.
uint8_t MeasuringCode(uint8_t mode) {
  switch (mode) {
    case 1:
    case 2:
      return 32;
    case 3:
      return 104;
    case 4:
      return 176;
    case 8:
    case 11:
      return 4;
    case 10:
      return 2;
    default:
      return 0;
  }
}

// Where an abort ends, and also the sub-state in which AllowsLocked refuses a further abort.
uint8_t FinishedCode(uint8_t mode) {
  switch (mode) {
    case 1:
    case 2:
    case 4:
      return 48;
    case 3:
      return 168;
    case 8:
    case 11:
      return 5;
    case 10:
      return 3;
    default:
      return 0;
  }
}

// Isolation (also the device safety check): the high voltage is on while
// it measures, and the tester discharges the circuit when it ends.
constexpr uint8_t kIsolationMode = 2;
// Lies between measuring and finished, so an isolation measurement that is ended shows 32, 40, 48.
constexpr uint8_t kDischargingCode = 40;
// Resistance and potential equalization calibrate from idle.
constexpr uint8_t kCalibratingCode = 3;
// The status of a command the current state does not allow.
constexpr uint8_t kNotAvailable = 0x59;

// Derived from the state instead of kept as a flag, so SetState and SetMove cannot leave it out of
// step. True for mode 2 in sub-state 32.
bool HighVoltageOn(uint8_t mode, uint8_t subState) {
  return mode == kIsolationMode && subState == MeasuringCode(mode);
}

// Told by the length of the reply. In such a reply a first byte other than 0 is a refusal; in the
// longer ones the first byte is data.
bool IsStatusCommand(uint8_t command) {
  return TessinReplyLength(command) == kStatusReplyLength;
}

// Overwrites eight bytes and never grows the payload, so the caller sizes it to at least offset +
// 8 first.
void PutDoubleBE(std::vector<uint8_t>& payload, size_t offset, double value) {
  const std::vector<uint8_t> bytes = DoubleBE(value);
  std::copy(bytes.begin(), bytes.end(), payload.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Writes the low `bytes` bytes of the word, highest first, and drops the rest: 0x3C51 in two bytes
// gives 3C 51.
void PutWordBE(std::vector<uint8_t>& payload, size_t offset, uint32_t word, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    payload[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(word);
    word >>= 8;
  }
}

}  // namespace

CTessinSimulator::CTessinSimulator() {
  const uint8_t statusCommands[] = {CMD_RESET,
                                    CMD_PREPARESTATE,
                                    CMD_FINISHSTATE,
                                    CMD_ABORTPROC,
                                    CMD_STOPPROC,
                                    CMD_STARTPROC,
                                    CMD_VCONTROL,
                                    CMD_HCONTROL,
                                    CMD_ICONTROL,
                                    CMD_OHMCONTROL,
                                    CMD_SAER_CONTROL,
                                    CMD_STARTCALIBRATION,
                                    CMD_COUNTINUOUS_MEASUREMENT};
  // 0x00 accepts the command. PayloadLocked still turns it into a refusal when the state does not
  // allow the command.
  for (uint8_t command : statusCommands) {
    m_Replies[command] = {0x00};
  }
  m_Replies[CMD_REQUESTID] = DefaultIdReply();
  std::vector<uint8_t> value = {0, 0, 0, 0};
  std::vector<uint8_t> one = DoubleBE(1.0);
  value.insert(value.end(), one.begin(), one.end());
  m_Replies[CMD_GETVALUE] = value;
  // The extended reply is the plain one with a second double at offset 12, the layout SetExtValue
  // writes too.
  std::vector<uint8_t> ext = value;
  std::vector<uint8_t> small = DoubleBE(0.001);
  ext.insert(ext.end(), small.begin(), small.end());
  m_Replies[CMD_GETEXTVALUE] = ext;
  m_Replies[CMD_GETSELFTESTVALUE] = std::vector<uint8_t>(kSelftestReplyLength, 0);
  m_Replies[CMD_GETDIODERESULT] = std::vector<uint8_t>(kDiodeReplyLength, 0);
  m_Replies[CMD_GETSAERVALUE] = {0x00, 0x00};
  m_Replies[CMD_GETSAERVALUE_EX] = {0x00, 0x00};
}

CTessinSimulator::~CTessinSimulator() {
  Stop();
}

// A second call while the thread exists changes nothing and returns true. Any failure goes through
// Stop, which closes whatever was opened up to then.
bool CTessinSimulator::Start() {
  if (m_Thread.joinable()) {
    return true;
  }
  m_Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128];
  // The order counts: the terminal must be granted and unlocked before its other side can be
  // opened by name below.
  if (m_Master < 0 || grantpt(m_Master) != 0 || unlockpt(m_Master) != 0 ||
      ptsname_r(m_Master, name, sizeof(name)) != 0 || pipe2(m_Wake, O_CLOEXEC) != 0) {
    Stop();
    return false;
  }
  m_TerminalPath = name;
  // Held open for the simulator's whole life, so the master never sees the
  // line hang up between a close and the next open of the driver.
  m_Slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (m_Slave < 0) {
    Stop();
    return false;
  }
  // Last, because Serve uses the wake pipe without the lock and needs both descriptors in place.
  m_Thread = std::thread([this] { Serve(); });
  return true;
}

// Also cleans up after a failed Start, and may be called repeatedly since closed descriptors
// become -1. The join comes before the closing, or Serve could poll a descriptor number that has
// been closed and reused.
void CTessinSimulator::Stop() {
  if (m_Thread.joinable()) {
    char stop = 1;
    (void)!write(m_Wake[1], &stop, 1);
    m_Thread.join();
  }
  CloseMaster();
  if (m_Slave >= 0) {
    close(m_Slave);
    m_Slave = -1;
  }
  for (int& fd : m_Wake) {
    if (fd >= 0) {
      close(fd);
      fd = -1;
    }
  }
}

// A lost-link fault may have closed the master already; the check under the lock keeps it from
// being closed twice.
void CTessinSimulator::CloseMaster() {
  std::lock_guard<std::mutex> guard(m_Lock);
  if (m_Master >= 0) {
    close(m_Master);
    m_Master = -1;
  }
}

void CTessinSimulator::SetReply(uint8_t command, std::vector<uint8_t> payload) {
  std::lock_guard<std::mutex> guard(m_Lock);
  // The state has no entry in the table. Its reply is taken apart into m_State, so that later
  // commands move on from it.
  if (command == CMD_REQUESTSTATE) {
    payload.resize(kStateReplyLength, 0);
    // The fields are not in wire order: on the wire the error code (byte 1) comes before mode,
    // sub-state and button. The resize above pads a short payload so that these indexes exist.
    m_State = TDeviceState{payload[2], payload[3], payload[4], payload[1], payload[5]};
    m_PassingTo.reset();
    return;
  }
  m_Replies[command] = std::move(payload);
}

// Only looks: unlike PayloadLocked it takes no queued state, completes no pending step and applies
// no refusal or abort mark. Empty for a command without an entry.
std::vector<uint8_t> CTessinSimulator::Reply(uint8_t command) const {
  std::lock_guard<std::mutex> guard(m_Lock);
  if (command == CMD_REQUESTSTATE) {
    return {0, m_State.errorCode, m_State.mode, m_State.subState, m_State.button, m_State.selftestResult};
  }
  auto it = m_Replies.find(command);
  return it != m_Replies.end() ? it->second : std::vector<uint8_t>();
}

void CTessinSimulator::SetState(const TDeviceState& state) {
  std::lock_guard<std::mutex> guard(m_Lock);
  m_State = state;
  // A pending step belongs to the replaced state; left in place it would overwrite the new
  // sub-state after the next state request.
  m_PassingTo.reset();
}

CTessinSimulator::TDeviceState CTessinSimulator::State() const {
  std::lock_guard<std::mutex> guard(m_Lock);
  return m_State;
}

void CTessinSimulator::QueueStates(std::vector<TDeviceState> states) {
  std::lock_guard<std::mutex> guard(m_Lock);
  // Replaces what is left of an earlier queue; an empty vector just clears it.
  m_Queued = std::move(states);
  m_PassingTo.reset();
}

void CTessinSimulator::PressButton() {
  std::lock_guard<std::mutex> guard(m_Lock);
  m_State.button = 1;
  // Only a waiting measurement starts: mode 2 goes from 24 to 32, which turns the high voltage on.
  // In other states just the button byte changes.
  if (m_State.mode != 0 && m_State.subState == WaitingCode(m_State.mode)) {
    m_State.subState = MeasuringCode(m_State.mode);
  }
}

void CTessinSimulator::ReleaseButton() {
  std::lock_guard<std::mutex> guard(m_Lock);
  // Does not end the measurement; the sub-state stays until a command or a setter changes it.
  m_State.button = 0;
}

// A move replaces the built-in transition of the command and also lifts the state check in
// AllowsLocked. A negative mode or subState leaves that field as it is.
void CTessinSimulator::SetMove(uint8_t command, TMove move) {
  std::lock_guard<std::mutex> guard(m_Lock);
  m_Moves[command] = move;
}

void CTessinSimulator::SetDeviceId(uint16_t id) {
  std::lock_guard<std::mutex> guard(m_Lock);
  PutWordBE(m_Replies[CMD_REQUESTID], 0, id, 2);
}

void CTessinSimulator::SetFirmware(uint8_t major, uint8_t minor) {
  std::lock_guard<std::mutex> guard(m_Lock);
  // Needs an identification payload of at least six bytes, as do Firmware and OnFlash. The
  // constructor provides one; a payload given to SetReply must keep to that.
  m_Replies[CMD_REQUESTID][4] = major;
  m_Replies[CMD_REQUESTID][5] = minor;
}

uint16_t CTessinSimulator::Firmware() const {
  std::lock_guard<std::mutex> guard(m_Lock);
  const std::vector<uint8_t>& id = m_Replies.at(CMD_REQUESTID);
  // Major in the high byte: 4.16 gives 0x0410, the form OnFlash takes its version in.
  return static_cast<uint16_t>((id[4] << 8) | id[5]);
}

void CTessinSimulator::SetFlashTaken(bool taken) {
  std::lock_guard<std::mutex> guard(m_Lock);
  m_FlashTaken = taken;
}

bool CTessinSimulator::OnFlash(uint32_t type, uint16_t version, bool& taken) {
  std::lock_guard<std::mutex> guard(m_Lock);
  std::vector<uint8_t>& id = m_Replies[CMD_REQUESTID];
  const uint16_t deviceId = static_cast<uint16_t>((id[0] << 8) | id[1]);
  // Type 1 fits device 0x3C51 and type 2 fits 0x3C52. Otherwise the result is false and `taken` is
  // untouched; a matching update that is refused returns true with `taken` false.
  if ((type == 1 && deviceId != 0x3C51) || (type == 2 && deviceId != 0x3C52) || type < 1 || type > 2) {
    return false;
  }
  taken = m_FlashTaken;
  if (taken) {
    id[4] = static_cast<uint8_t>(version >> 8);
    id[5] = static_cast<uint8_t>(version & 0xFF);
  }
  return true;
}

void CTessinSimulator::SetValue(double value, uint8_t mask, uint8_t valueInfo, uint8_t errorCode) {
  std::vector<uint8_t> payload(kValueReplyLength, 0);
  payload[1] = valueInfo;
  payload[2] = mask;
  payload[3] = errorCode;
  PutDoubleBE(payload, 4, value);
  // SetReply takes m_Lock, which is not recursive, so the setters that end in it must not hold the
  // lock themselves.
  SetReply(CMD_GETVALUE, payload);
}

void CTessinSimulator::SetExtValue(double voltage, double current, uint8_t mask, uint8_t errorCode) {
  std::vector<uint8_t> payload(kExtValueReplyLength, 0);
  payload[2] = mask;
  payload[3] = errorCode;
  PutDoubleBE(payload, 4, voltage);
  PutDoubleBE(payload, 12, current);
  SetReply(CMD_GETEXTVALUE, payload);
}

void CTessinSimulator::SetDiodeResult(uint8_t mask, uint8_t errorCode, uint8_t diodeState, double voltage) {
  std::vector<uint8_t> payload(kDiodeReplyLength, 0);
  // The mask comes first here, not at byte 2 as in the value replies; PayloadLocked depends on
  // this when it marks an abort.
  payload[0] = mask;
  payload[1] = errorCode;
  payload[2] = diodeState;
  PutDoubleBE(payload, 3, voltage);
  SetReply(CMD_GETDIODERESULT, payload);
}

void CTessinSimulator::SetSelftest(uint32_t subTestsDone, uint32_t subTestValue, double value) {
  std::vector<uint8_t> payload(kSelftestReplyLength, 0);
  PutWordBE(payload, 0, subTestsDone, 4);
  PutWordBE(payload, 4, subTestValue, 4);
  PutDoubleBE(payload, 8, value);
  SetReply(CMD_GETSELFTESTVALUE, payload);
}

void CTessinSimulator::SetSaerWord(uint16_t word) {
  std::vector<uint8_t> payload(kSaerReplyLength, 0);
  PutWordBE(payload, 0, word, 2);
  SetReply(CMD_GETSAERVALUE, payload);
  SetReply(CMD_GETSAERVALUE_EX, payload);
}

std::vector<uint8_t> CTessinSimulator::Commands() const {
  std::lock_guard<std::mutex> guard(m_Lock);
  std::vector<uint8_t> commands;
  // In order of arrival, including requests with a bad CRC and ones left unanswered, since
  // HandleInput records before it answers.
  for (const auto& frame : m_Frames) {
    commands.push_back(static_cast<uint8_t>(frame[0] - kRequestFlag));
  }
  return commands;
}

bool CTessinSimulator::WaitForCommand(uint8_t command, size_t count, std::chrono::milliseconds patience) {
  std::unique_lock<std::mutex> lock(m_Lock);
  // Counts the whole log since the last ClearFrames, so requests that came before the call count
  // too. True means the request has arrived, not that its reply has been written.
  return m_Changed.wait_for(lock, patience, [&] {
    size_t seen = 0;
    for (const auto& frame : m_Frames) {
      seen += frame[0] == command + kRequestFlag ? 1 : 0;
    }
    return seen >= count;
  });
}

void CTessinSimulator::InjectFault(int command, TFault fault) {
  std::lock_guard<std::mutex> guard(m_Lock);
  // One fault waits per key; a second for the same command replaces the first.
  m_Faults[command] = fault;
}

std::vector<std::vector<uint8_t>> CTessinSimulator::Frames() const {
  std::lock_guard<std::mutex> guard(m_Lock);
  return m_Frames;
}

void CTessinSimulator::ClearFrames() {
  std::lock_guard<std::mutex> guard(m_Lock);
  m_Frames.clear();
}

void CTessinSimulator::SetSilent(bool silent) {
  std::lock_guard<std::mutex> guard(m_Lock);
  m_Silent = silent;
}

size_t CTessinSimulator::FrameCount() const {
  std::lock_guard<std::mutex> guard(m_Lock);
  return m_Frames.size();
}

bool CTessinSimulator::WaitForFrames(size_t count, std::chrono::milliseconds patience) {
  std::unique_lock<std::mutex> lock(m_Lock);
  return m_Changed.wait_for(lock, patience, [&] { return m_Frames.size() >= count; });
}

bool CTessinSimulator::LinkLost() const {
  std::lock_guard<std::mutex> guard(m_Lock);
  return m_LinkLost;
}

void CTessinSimulator::Serve() {
  // Kept across reads, because a request may arrive in pieces.
  std::vector<uint8_t> input;
  for (;;) {
    int master;
    {
      // Read anew each round: a lost-link fault closes the master, and the -1 then ends the
      // thread.
      std::lock_guard<std::mutex> guard(m_Lock);
      master = m_Master;
    }
    if (master < 0) {
      return;
    }
    pollfd fds[2] = {{m_Wake[0], POLLIN, 0}, {master, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    // Checked before the terminal, so Stop wins over input that is still waiting.
    if (fds[0].revents != 0) {
      return;
    }
    if (fds[1].revents == 0) {
      continue;
    }
    uint8_t buffer[512];
    ssize_t n = read(master, buffer, sizeof(buffer));
    if (n > 0) {
      input.insert(input.end(), buffer, buffer + n);
      HandleInput(input);
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      return;
    }
  }
}

void CTessinSimulator::HandleInput(std::vector<uint8_t>& input) {
  for (;;) {
    // Bytes that cannot start a request are line noise.
    size_t start = 0;
    // Of 00 12 85 01 the first two bytes are dropped, and 85 is taken as the start of a request.
    while (start < input.size() && (input[start] & kRequestFlag) == 0) {
      ++start;
    }
    input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(start));
    if (input.size() < kTessinHeaderSize) {
      return;
    }
    const uint16_t length = static_cast<uint16_t>((input[2] << 8) | input[3]);
    // Checked before waiting for the rest; a garbled length of 0xFFFF would otherwise swallow the
    // next 65535 bytes.
    if (length > kMaxRequestPayload) {
      input.clear();
      return;
    }
    const size_t size = length + kTessinFrameOverhead;
    // An incomplete request stays in the buffer until the next read adds to it.
    if (input.size() < size) {
      return;
    }
    std::vector<uint8_t> request(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(size));
    input.erase(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(size));
    {
      std::lock_guard<std::mutex> guard(m_Lock);
      m_Frames.push_back(request);
      m_Changed.notify_all();
    }
    Answer(request);
    if (LinkLost()) {
      return;
    }
  }
}

std::optional<CTessinSimulator::TFault> CTessinSimulator::TakeFault(uint8_t command) {
  std::lock_guard<std::mutex> guard(m_Lock);
  // A fault for this very command goes before one for any command, which then stays for a later
  // request. Erasing it makes it act once.
  for (int key : {static_cast<int>(command), kAnyCommand}) {
    auto it = m_Faults.find(key);
    if (it != m_Faults.end()) {
      TFault fault = it->second;
      m_Faults.erase(it);
      return fault;
    }
  }
  return std::nullopt;
}

std::vector<uint8_t> CTessinSimulator::BuildReply(uint8_t command, uint8_t jobCounter,
                                                  const std::vector<uint8_t>& payload) const {
  std::vector<uint8_t> frame(payload.size() + kTessinFrameOverhead);
  std::copy(payload.begin(), payload.end(), frame.begin() + kTessinHeaderSize);
  TessinSealFrame(frame.data(), command, jobCounter, static_cast<uint16_t>(payload.size()));
  return frame;
}

void CTessinSimulator::Answer(const std::vector<uint8_t>& request) {
  const uint8_t command = static_cast<uint8_t>(request[0] - kRequestFlag);
  const uint8_t jobCounter = request[1];

  {
    // A unique_lock, since it must be released before Send, which takes m_Lock itself.
    std::unique_lock<std::mutex> lock(m_Lock);
    if (m_Silent) {
      return;
    }
    if (m_HeldReply) {
      // A late reply takes the place of this request's answer.
      std::vector<uint8_t> held = std::move(*m_HeldReply);
      // The request that draws out the held reply is not carried out: it moves no state and uses
      // up no fault.
      m_HeldReply.reset();
      lock.unlock();
      Send(held);
      return;
    }
  }

  // Taken before the checks, so a request with a bad CRC or an unknown command uses up its fault
  // as well.
  const TFault fault = TakeFault(command).value_or(TFault{});
  std::vector<uint8_t> payload;
  if (TessinCrc8(request.data(), request.size() - 1) != request.back()) {
    payload = {0x52};  // CRC error in received message
  } else if (TessinReplyLength(command) == 0) {
    payload = {0x54};  // unknown command
  } else {
    std::lock_guard<std::mutex> guard(m_Lock);
    // Before MoveLocked, so that the command is judged by the state it found, not the one it leads
    // to.
    payload = PayloadLocked(command);
    // A command the device refuses or never sees leaves its state alone.
    const bool refused = IsStatusCommand(command) && !payload.empty() && payload[0] != 0;
    if (!refused && !fault.lostLink && !fault.silence && fault.errorCode < 0) {
      MoveLocked(command, request);
    }
  }

  if (fault.lostLink) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_LinkLost = true;
    if (m_Master >= 0) {
      close(m_Master);
      m_Master = -1;
    }
    return;
  }
  if (fault.silence) {
    return;
  }
  // The error code goes in first and the length is applied to it: code 0x59 with length 3 sends 59
  // 00 00.
  if (fault.errorCode >= 0) {
    payload = {static_cast<uint8_t>(fault.errorCode)};
  }
  if (fault.length >= 0) {
    payload.resize(static_cast<size_t>(fault.length), 0);
  }
  const uint8_t replyCommand = fault.wrongCommand ? static_cast<uint8_t>(command + 1) : command;
  const uint8_t replyJob = fault.wrongJobCounter ? static_cast<uint8_t>(jobCounter + 1) : jobCounter;
  // Sealed after these changes, so a wrong length, command or job counter still carries a matching
  // CRC, and badCrc alone spoils it.
  std::vector<uint8_t> reply = BuildReply(replyCommand, replyJob, payload);
  if (fault.badCrc) {
    reply.back() ^= 0xFF;
  }
  if (fault.shortFrame) {
    reply.erase(reply.end() - 2, reply.end());
  }
  if (fault.lateReply) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_HeldReply = std::move(reply);
    return;
  }
  Send(reply);
}

// The caller holds m_Lock. More than a lookup: a state request also uses up a queued state and
// completes a pending step.
std::vector<uint8_t> CTessinSimulator::PayloadLocked(uint8_t command) {
  if (command != CMD_REQUESTSTATE) {
    std::vector<uint8_t> payload = m_Replies[command];
    // Only a plain acceptance is overruled by the state; another status set through SetReply is
    // sent as it is.
    if (payload == std::vector<uint8_t>{0x00} && !AllowsLocked(command)) {
      payload = {kNotAvailable};
    }
    // The byte of the measurement mask in the value replies.
    const size_t mask = command == CMD_GETDIODERESULT ? 0 : 2;
    const bool isValue =
        command == CMD_GETVALUE || command == CMD_GETEXTVALUE || command == CMD_GETDIODERESULT;
    if (m_Aborted && isValue && payload.size() > mask) {
      // Marks the copy, so the table keeps the value without the mark once m_Aborted is cleared.
      payload[mask] |= kMaskAborted;
    }
    return payload;
  }
  if (!m_Queued.empty()) {
    m_State = m_Queued.front();
    // The last queued state stays in m_State: after A and B are queued, the requests read A, B, B
    // while nothing else moves the state.
    if (m_Queued.size() > 1) {
      m_Queued.erase(m_Queued.begin());
    } else {
      m_Queued.clear();
    }
  }
  std::vector<uint8_t> reply = {
      0, m_State.errorCode, m_State.mode, m_State.subState, m_State.button, m_State.selftestResult};
  // After the reply is built, so a passing sub-state is seen exactly once: an aborted isolation
  // measurement reads 40, then 48.
  if (m_PassingTo) {
    m_State.subState = *m_PassingTo;
    m_PassingTo.reset();
  }
  return reply;
}

bool CTessinSimulator::AllowsLocked(uint8_t command) const {
  if (m_Moves.count(command) != 0) {
    return true;
  }
  const uint8_t mode = m_State.mode;
  const uint8_t subState = m_State.subState;
  switch (command) {
    case CMD_STARTCALIBRATION:
      return (mode == 8 || mode == 11) && subState == 0;
    case CMD_STOPPROC:
      return mode != 0 && subState != 0;
    // In mode 2 an abort is allowed at 24 and 32 and refused at 0, 40 and 48. A stop is also
    // allowed once finished, to return to 0.
    case CMD_ABORTPROC:
      return mode != 0 && subState != 0 && subState != FinishedCode(mode) &&
             !(mode == kIsolationMode && subState == kDischargingCode);
    default:
      return true;
  }
}

void CTessinSimulator::MoveLocked(uint8_t command, const std::vector<uint8_t>& request) {
  auto move = m_Moves.find(command);
  if (move != m_Moves.end()) {
    if (move->second.mode >= 0) {
      m_State.mode = static_cast<uint8_t>(move->second.mode);
    }
    if (move->second.subState >= 0) {
      m_State.subState = static_cast<uint8_t>(move->second.subState);
    }
    return;
  }
  // A measurement ended while the high voltage is on discharges first.
  auto end = [this](uint8_t otherwise) {
    // For mode 2 at 32 `otherwise` is not used: even a stop passes through 40 to 48 instead of
    // going to 0.
    if (HighVoltageOn(m_State.mode, m_State.subState)) {
      m_State.subState = kDischargingCode;
      m_PassingTo = FinishedCode(m_State.mode);
    } else {
      m_State.subState = otherwise;
      m_PassingTo.reset();
    }
  };
  switch (command) {
    case CMD_PREPARESTATE:
      // The payload must be exactly one byte, the mode; with any other length the state stays as
      // it was.
      if (request.size() == kTessinFrameOverhead + 1) {
        m_State.mode = request[kTessinHeaderSize];
        m_State.subState = 0;
        m_PassingTo.reset();
        m_Aborted = false;
      }
      break;
    case CMD_STARTPROC:
      if (m_State.mode != 0) {
        m_State.subState = WaitingCode(m_State.mode);
        m_PassingTo.reset();
        m_Aborted = false;
      }
      break;
    case CMD_ABORTPROC:
      end(FinishedCode(m_State.mode));
      // Lasts until the next prepare, start or finish; a stop does not clear it.
      m_Aborted = true;
      break;
    case CMD_STOPPROC:
      end(0);
      break;
    case CMD_FINISHSTATE:
      m_State.mode = 0;
      m_State.subState = 0;
      m_PassingTo.reset();
      m_Aborted = false;
      break;
    case CMD_STARTCALIBRATION:
      m_State.subState = kCalibratingCode;
      m_PassingTo = 0;
      break;
    default:
      break;
  }
}

void CTessinSimulator::Send(const std::vector<uint8_t>& bytes) {
  int master;
  {
    // Held only to copy the descriptor, so a write that blocks does not hold up the setters and
    // waiting callers.
    std::lock_guard<std::mutex> guard(m_Lock);
    master = m_Master;
  }
  size_t sent = 0;
  while (master >= 0 && sent < bytes.size()) {
    // write may take only part of the bytes; the loop goes on from `sent`.
    ssize_t n = write(master, bytes.data() + sent, bytes.size() - sent);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      return;
    }
  }
}
