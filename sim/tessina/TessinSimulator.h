// The TessinA tester on the far end of a pseudo-terminal: the driver opens
// the terminal (the slave) as its serial port, the simulator reads request
// frames on the master and answers them as the device would, from a device
// state the test can set. It records every frame it receives and can break
// the exchange on purpose (lost link, bad CRC, short or late replies, ...).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class CTessinSimulator {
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

  // The payload of a command's normal reply (the status byte of a status
  // command). CMD_PREPARESTATE also sets the device mode in the state reply,
  // CMD_FINISHSTATE and CMD_ABORTPROC set it back to 0.
  void SetReply(uint8_t command, std::vector<uint8_t> payload);
  std::vector<uint8_t> Reply(uint8_t command) const;

  // The fault applies to the next request of `command` (or of any command)
  // and is used up by it.
  void InjectFault(int command, TFault fault);

  // Every frame received, as it came, in order.
  std::vector<std::vector<uint8_t>> Frames() const;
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
  void Send(const std::vector<uint8_t>& bytes);
  void CloseMaster();

  mutable std::mutex m_Lock;
  std::condition_variable m_Changed;
  std::map<uint8_t, std::vector<uint8_t>> m_Replies;
  std::map<int, TFault> m_Faults;
  std::vector<std::vector<uint8_t>> m_Frames;
  std::optional<std::vector<uint8_t>> m_HeldReply;
  bool m_LinkLost = false;

  std::string m_TerminalPath;
  int m_Master = -1;
  int m_Slave = -1;
  int m_Wake[2] = {-1, -1};
  std::thread m_Thread;
};
