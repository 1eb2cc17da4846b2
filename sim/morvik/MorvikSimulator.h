// The simulated Morvik measurement module: a TCP server on 127.0.0.1 that
// speaks the xm protocol from the module's side. It answers the requests of
// the driver's catalogue (a reply names the request's sender pair as its
// receiver pair), from settable program, version and sensor words or from a
// test's script, sends unsolicited packets on demand, and injects faults
// into the replies that follow.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "SimControl.h"

class CMorvikSimulator : public ISimFlashTarget {
 public:
  // One request as the module received it, words in host order.
  struct Request {
    uint16_t task;
    uint16_t msg;
    std::vector<uint16_t> words;
  };

  // What happens to the next reply (faults queue up, one per reply).
  struct Fault {
    enum Kind {
      kSplit,        // the reply written in the given pieces (bytes; the rest last)
      kCut,          // only the first `count` bytes of the reply, then nothing
      kUnsolicited,  // `packet` (words) written before the reply
      kStray,        // a reply to (strayTask, strayMsg) of `count` words written first
      kLength,       // the reply's length word replaced by `count`
      kSilence,      // no reply at all
      kLate,         // the reply waits for ReleaseLate()
      kDropLink,     // the link is closed instead of replying
    };
    Kind kind;
    std::vector<uint32_t> pieces;
    uint32_t count = 0;
    std::vector<uint16_t> packet;
    uint16_t strayTask = 0;
    uint16_t strayMsg = 0;
  };

  // The scope data the module sends once the driver starts the stream
  // (3,58), until it stops it (3,59) or the link goes.
  struct Scope {
    uint16_t kind = 144;        // the packet kind, 144 to 147
    uint16_t channel = 1;       // word 9: the channel's number in the measurement
    uint16_t rateIndex = 14;    // word 12
    uint16_t rangeCode = 0;     // word 14
    uint16_t count = 1000;      // word 15: values per packet
    int16_t triggerOffset = 0;  // word 16
    uint16_t triggerRaw = 0;    // word 17
    uint16_t triggerRange = 0;  // word 18
    uint16_t triggerMissed = 0; // word 20: 0 when the trigger was found
    uint16_t dataKind = 0;      // word 21: 1 minima, 2 maxima, 3 pairs, else samples
    int16_t offset = 0, gain = 0, offsetScope = 0, gainScope = 0;  // words 22 to 25
    // The value words, repeated to fill the packet (one or two per value).
    std::vector<uint16_t> raw{2048};
    // Packets written back to back after the start (more on demand through
    // SendScope); the first carries firstSequence, each next one more.
    uint32_t packets = 0;
    uint32_t firstSequence = 1;
    // A sequence number whose packet the module loses (0: none): that
    // packet is not written, and the next one carries the next number.
    uint32_t lostSequence = 0;
  };

  CMorvikSimulator();
  ~CMorvikSimulator();
  CMorvikSimulator(const CMorvikSimulator&) = delete;
  CMorvikSimulator& operator=(const CMorvikSimulator&) = delete;

  // Listens on 127.0.0.1 at an ephemeral port; false when that fails.
  bool Start();
  uint16_t Port() const { return m_Port; }
  // "127.0.0.1:<port>", the value of GDI_MORVIK_ENDPOINT that names it.
  std::string Endpoint() const;

  // Module state the catalogue's replies carry.
  void SetProgram(uint16_t program);
  void SetVersion(uint16_t version);
  // Word i (7..18) of the sensor-information reply.
  void SetSensorWord(uint32_t index, uint16_t value);
  void SetDmmValue(double value);
  // Word 9 of the single-value reply (the range code in use) and word 7 of
  // the diode-check reply.
  void SetRangeInUse(uint16_t code);
  void SetDiodeState(uint16_t state);
  // The reply to (task, msg): its payload words after the header (the
  // reply's length follows from them) and its server result.
  void SetReply(uint16_t task, uint16_t msg, std::vector<uint16_t> payload, uint16_t serverError = 0);
  void SetServerError(uint16_t task, uint16_t msg, uint16_t serverError);

  // Firmware updates (device type 0) through the simulators' control
  // socket: a taken one makes the module report the flashed version, or
  // reportedAfter when that is not 0 (an update that did not help); a
  // refused one fails the flasher. Every update asked for is kept.
  void SetFlash(bool taken, uint16_t reportedAfter = 0);
  std::vector<uint16_t> Flashes();
  bool OnFlash(uint32_t type, uint16_t version, bool& taken) override;

  void AddFault(Fault fault);
  // Lets a late reply go.
  void ReleaseLate();
  // Writes raw bytes to the driver now (an unsolicited packet on demand).
  bool SendRaw(const std::vector<uint8_t>& bytes);
  // An unsolicited packet of the module: receiver pair (0xFFFF, 0xFFFF... as
  // given), words after the header.
  static std::vector<uint8_t> Packet(uint16_t len, uint16_t sendTask, uint16_t sendMsg, uint16_t recvTask,
                                     uint16_t recvMsg, uint16_t serverError, const std::vector<uint16_t>& payload);
  // An unsolicited event of the module: kind (SendMsg, and RecvMsg),
  // receiver task 0xFFFF, word 6 and the words from word 7 on.
  static std::vector<uint8_t> Event(uint16_t kind, const std::vector<uint16_t>& words, uint16_t word6 = 0);
  bool SendEvent(uint16_t kind, const std::vector<uint16_t>& words, uint16_t word6 = 0) {
    return SendRaw(Event(kind, words, word6));
  }
  // One scope packet of the settings with the sequence number.
  static std::vector<uint8_t> ScopePacket(const Scope& scope, uint32_t sequence);
  void SetScope(const Scope& scope);
  // Writes count more scope packets now, continuing the sequence numbers
  // (paced by the caller); false when the link is down.
  bool SendScope(uint32_t count);
  // Scope packets written so far, and when the first one of the last start
  // went out.
  uint64_t ScopePacketsSent();
  std::chrono::steady_clock::time_point FirstScopeWritten();
  // Waits until the back-to-back packets of the start are all written.
  bool WaitForScope(uint64_t packets, uint32_t timeoutMs);
  // Closes the driver's link (the next connection is accepted).
  void DropLink();

  std::vector<Request> Requests();
  // Waits until at least count requests arrived; false after timeoutMs.
  bool WaitForRequests(size_t count, uint32_t timeoutMs);
  // Waits until at least count connections were accepted.
  bool WaitForConnections(size_t count, uint32_t timeoutMs);
  size_t ConnectionCount();

 private:
  void Serve();
  bool ServeConnection(int fd);
  bool ReadExact(int fd, uint8_t* data, size_t length);
  bool WriteAll(int fd, const uint8_t* data, size_t length);
  std::vector<uint8_t> ReplyTo(const Request& request);
  void Answer(int fd, const Request& request);
  // The back-to-back packets of a start, on a thread of their own so that
  // requests are still read meanwhile.
  void StartStream(int fd);
  void StopStream();
  bool WriteScope(int fd, uint32_t count, bool stoppable);

  int m_ListenFd = -1;
  int m_WakePipe[2] = {-1, -1};
  uint16_t m_Port = 0;
  std::thread m_Thread;

  std::mutex m_Lock;
  std::condition_variable m_Changed;
  bool m_Stop = false;
  bool m_LateReleased = false;
  int m_ClientFd = -1;
  size_t m_Connections = 0;
  std::vector<Request> m_Requests;
  std::deque<Fault> m_Faults;
  bool m_FlashTaken = true;
  uint16_t m_VersionAfterFlash = 0;
  std::vector<uint16_t> m_Flashes;
  uint16_t m_Program = 0;
  uint16_t m_Version = 0x0206;
  uint16_t m_SensorWords[19] = {};
  double m_DmmValue = 0.0;
  uint16_t m_RangeInUse = 0;
  uint16_t m_DiodeState = 0;
  std::map<std::pair<uint16_t, uint16_t>, std::pair<std::vector<uint16_t>, uint16_t>> m_Replies;
  std::map<std::pair<uint16_t, uint16_t>, uint16_t> m_ServerErrors;
  std::mutex m_WriteLock;
  Scope m_Scope;
  uint32_t m_NextSequence = 1;
  uint64_t m_ScopeSent = 0;
  std::chrono::steady_clock::time_point m_FirstScope{};
  bool m_StreamStop = false;
  std::thread m_Stream;
};
