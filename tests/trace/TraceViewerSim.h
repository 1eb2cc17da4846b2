// A trace viewer for the tests: serves the trace socket, records every
// record the client sends, and sends the viewer's commands.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TraceViewerSim {
 public:
  struct Record {
    size_t connection;  // 1 for the first accepted connection
    uint32_t sequence;
    uint8_t marker;
    uint8_t type;
    uint16_t payloadLength;
    std::vector<uint8_t> payload;
  };
  struct Hello {
    uint32_t processId;
    uint32_t constant;
    uint8_t first;
    uint8_t second;
    uint32_t entry;
  };
  struct Registration {
    uint64_t moduleId;
    uint32_t version;
    uint16_t nameLength;
    std::string name;
    std::string file;
  };
  struct Mask {
    uint64_t moduleId;
    uint32_t mask;
  };
  struct Message {
    uint32_t threadId;
    uint64_t moduleId;
    uint32_t line;
    uint64_t counter;
    uint16_t kind;
    uint32_t maskBit;
    uint16_t functionOffset;
    uint16_t textOffset;
    std::string className;
    std::string functionName;
    std::string text;
  };

  // Listens on path (an existing file there is replaced). With
  // resumeAfterHello, every hello is answered with a resume, so that the
  // client does not poll out its full second.
  explicit TraceViewerSim(std::string path, bool resumeAfterHello = true);
  ~TraceViewerSim();
  TraceViewerSim(const TraceViewerSim&) = delete;
  TraceViewerSim& operator=(const TraceViewerSim&) = delete;

  bool IsListening() const { return m_listenFd >= 0; }
  const std::string& Path() const { return m_path; }

  std::vector<Record> Records();
  size_t Connections();
  // Waits until the condition holds for the records received so far; false
  // after the generous overall limit.
  bool WaitUntil(const std::function<bool(const std::vector<Record>&)>& condition, uint32_t limitMs = 20000);
  bool WaitForType(uint8_t type, size_t count = 1, uint32_t limitMs = 20000);

  bool SetMask(uint64_t moduleId, uint32_t mask);
  bool SetMode(uint8_t flags);
  bool Halt();
  bool Resume();
  bool SendRaw(const std::vector<uint8_t>& message);
  bool SendCommand(uint8_t type, const std::vector<uint8_t>& payload, uint8_t marker = 1);
  void Disconnect();

  static Hello DecodeHello(const Record& record);
  static Registration DecodeRegistration(const Record& record);
  static Mask DecodeMask(const Record& record);
  static Message DecodeMessage(const Record& record);
  static size_t Count(const std::vector<Record>& records, uint8_t type);

 private:
  void Serve();

  std::string m_path;
  bool m_resumeAfterHello;
  int m_listenFd = -1;
  int m_wakeFd = -1;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_connectionFd = -1;
  size_t m_connections = 0;
  uint32_t m_sequence = 0;
  bool m_stop = false;
  std::vector<Record> m_records;
  std::thread m_thread;
};
