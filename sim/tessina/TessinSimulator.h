// The TessinA tester on the far end of a pseudo-terminal: the driver opens
// the terminal (the slave) as its serial port, the simulator reads request
// frames on the master and answers them as the device would, from a device
// state the test can set. It records every frame it receives and can break
// the exchange on purpose (lost link, bad CRC, short or late replies, ...).
//
// The device state is its raw mode and sub-state (the codes the state reply
// carries), the push button, an error code and the last self-test result.
// The commands move it as the tester does: CMD_PREPARESTATE enters a mode
// (idle), CMD_STARTPROC waits for the button, pressing the button starts
// measuring, CMD_ABORTPROC finishes, CMD_STOPPROC returns to idle and
// CMD_FINISHSTATE to basic mode; a refused command (status byte not 0)
// changes nothing. An isolation measurement stopped or aborted while its
// high voltage is on discharges first and then has finished; an aborted
// procedure's values carry the aborted bit of the measurement mask until
// the next start. CMD_STARTCALIBRATION calibrates a resistance or
// potential-equalization measurement from idle and returns to idle.
// Discharging and calibrating last for one state request. The tester
// refuses (status 0x59, not available in this state) a calibration outside
// idle of those two modes, a stop with nothing started and an abort with
// nothing running. A test overrides a command's move (then the state does
// not refuse it), or queues the states that the next state requests report
// one by one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "SimControl.h"

class CTessinSimulator : public ISimFlashTarget {
 public:
  // What goes wrong with the answer to one request; the parts combine.
  struct TFault {
    bool lostLink = false;         // the master is closed when the request has come
    bool silence = false;          // no reply at all
    bool lateReply = false;        // no reply now; it goes out in place of the next one
    bool badCrc = false;           // the reply's CRC byte is wrong
    bool shortFrame = false;       // the reply stops two bytes before its end
    bool wrongCommand = false;     // the reply names another command
    bool wrongJobCounter = false;  // the reply carries the next job counter
    int32_t length = -1;           // >= 0: the reply carries this many payload bytes
    int32_t errorCode = -1;        // >= 0: an error reply with this code
  };
  // InjectFault for whichever request comes next.
  static constexpr int kAnyCommand = -1;

  CTessinSimulator();
  ~CTessinSimulator();
  CTessinSimulator(const CTessinSimulator&) = delete;
  CTessinSimulator& operator=(const CTessinSimulator&) = delete;

  // Makes the terminal pair and starts answering; false when it could not.
  bool Start();
  void Stop();
  // The terminal the driver opens.
  const std::string& TerminalPath() const { return m_TerminalPath; }

  // The raw device state of the state reply.
  struct TDeviceState {
    uint8_t mode = 0;
    uint8_t subState = 0;
    uint8_t button = 0;
    uint8_t errorCode = 0;
    uint8_t selftestResult = 0;
  };
  // How a command moves the state: -1 keeps a field.
  struct TMove {
    int mode = -1;
    int subState = -1;
  };

  // The payload of a command's normal reply (the status byte of a status
  // command). For CMD_REQUESTSTATE the payload sets the device state.
  void SetReply(uint8_t command, std::vector<uint8_t> payload);
  std::vector<uint8_t> Reply(uint8_t command) const;

  void SetState(const TDeviceState& state);
  TDeviceState State() const;
  // The states the next state requests report, one each, before the reply;
  // the last one stays.
  void QueueStates(std::vector<TDeviceState> states);
  // Sets the button; a press while the device waits for it starts measuring.
  void PressButton();
  void ReleaseButton();
  // Replaces the move of a command (applied when the command succeeds).
  void SetMove(uint8_t command, TMove move);

  // Identification: device ID and firmware version of the CMD_REQUESTID reply.
  void SetDeviceId(uint16_t id);
  void SetFirmware(uint8_t major, uint8_t minor);
  uint16_t Firmware() const;
  // A firmware update through the control socket (device type 1 for the
  // Tessin, 2 for the TessinA) sets the firmware version when taken.
  void SetFlashTaken(bool taken);
  bool OnFlash(uint32_t type, uint16_t version, bool& taken) override;
  // Measured values of CMD_GETVALUE, CMD_GETEXTVALUE, CMD_GETDIODERESULT,
  // CMD_GETSELFTESTVALUE and the SAE word of both SAE commands.
  void SetValue(double value, uint8_t mask, uint8_t valueInfo = 0, uint8_t errorCode = 0);
  void SetExtValue(double voltage, double current, uint8_t mask, uint8_t errorCode = 0);
  void SetDiodeResult(uint8_t mask, uint8_t errorCode, uint8_t diodeState, double voltage);
  void SetSelftest(uint32_t subTestsDone, uint32_t subTestValue, double value);
  void SetSaerWord(uint16_t word);

  // The command ids of the frames received, in order.
  std::vector<uint8_t> Commands() const;
  // Waits until `count` frames of `command` have come.
  bool WaitForCommand(uint8_t command, size_t count, std::chrono::milliseconds patience);

  // The fault applies to the next request of `command` (or of any command)
  // and is used up by it.
  void InjectFault(int command, TFault fault);

  // A silent device answers nothing at all until it speaks again.
  void SetSilent(bool silent);

  // Every frame received, as it came, in order.
  std::vector<std::vector<uint8_t>> Frames() const;
  // Forgets the frames received so far.
  void ClearFrames();
  size_t FrameCount() const;
  bool WaitForFrames(size_t count, std::chrono::milliseconds patience);
  bool LinkLost() const;

 private:
  void Serve();
  // Takes the complete frames out of the input and answers each.
  void HandleInput(std::vector<uint8_t>& input);
  void Answer(const std::vector<uint8_t>& request);
  std::optional<TFault> TakeFault(uint8_t command);
  std::vector<uint8_t> BuildReply(uint8_t command, uint8_t jobCounter,
                                  const std::vector<uint8_t>& payload) const;
  // Under the lock: the reply payload of a command, with the state reply
  // built from the state; and the move of a command that succeeded.
  std::vector<uint8_t> PayloadLocked(uint8_t command);
  void MoveLocked(uint8_t command, const std::vector<uint8_t>& request);
  // Whether the state lets a command that the test leaves to it succeed.
  bool AllowsLocked(uint8_t command) const;
  void Send(const std::vector<uint8_t>& bytes);
  void CloseMaster();

  mutable std::mutex m_Lock;
  std::condition_variable m_Changed;
  std::map<uint8_t, std::vector<uint8_t>> m_Replies;
  TDeviceState m_State;
  std::vector<TDeviceState> m_Queued;
  std::map<uint8_t, TMove> m_Moves;
  // The sub-state a passing state (discharging, calibrating) gives way to
  // once a state request has reported it.
  std::optional<uint8_t> m_PassingTo;
  // The running procedure was aborted: its values say so.
  bool m_Aborted = false;
  std::map<int, TFault> m_Faults;
  std::vector<std::vector<uint8_t>> m_Frames;
  std::optional<std::vector<uint8_t>> m_HeldReply;
  bool m_LinkLost = false;
  bool m_FlashTaken = true;
  bool m_Silent = false;

  std::string m_TerminalPath;
  int m_Master = -1;
  int m_Slave = -1;
  int m_Wake[2] = {-1, -1};
  std::thread m_Thread;
};
