// The control socket of the device simulators: a Unix-domain stream socket
// at the path in GDI_SIM_CONTROL on which the simulators running in a
// process take requests from helper programs, one text line each way. The
// stand-in flasher (sim_flasher) sends "flash 0x<vvvv> <type>" and the
// first simulator that serves the device type takes the firmware version or
// refuses it: the answer is "ok", "refused" or "no device". A simulator
// program may take requests of its own through a request handler (the
// example application presses the TessinA tester's button this way). Only
// peers running under the server's own user id are answered.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A simulator that can be flashed.
class ISimFlashTarget {
 public:
  virtual ~ISimFlashTarget() = default;
  // False when the simulated device is not of this device type; otherwise
  // `taken` says whether it took the version (major in the high byte).
  virtual bool OnFlash(uint32_t type, uint16_t version, bool& taken) = 0;
};

class CSimControlServer {
 public:
  CSimControlServer() = default;
  ~CSimControlServer();
  CSimControlServer(const CSimControlServer&) = delete;
  CSimControlServer& operator=(const CSimControlServer&) = delete;

  // Listens at `path` (an existing socket file there is replaced); false
  // when it cannot.
  bool Start(const std::string& path);
  void Stop();
  const std::string& Path() const { return m_Path; }

  void AddFlashTarget(ISimFlashTarget* target);
  void RemoveFlashTarget(ISimFlashTarget* target);
  // Answers every request that is not a flash request; an empty answer
  // counts as a bad request. Called under the server's lock.
  void SetRequestHandler(std::function<std::string(const std::string&)> handler);
  // Every request line received, in order.
  std::vector<std::string> Requests() const;

  // The answer to one request line.
  std::string Answer(const std::string& request);

 private:
  void Serve();
  void ServeClient(int client);

  mutable std::mutex m_Lock;
  std::vector<ISimFlashTarget*> m_Targets;
  std::function<std::string(const std::string&)> m_Handler;
  std::vector<std::string> m_Requests;
  std::string m_Path;
  int m_Listener = -1;
  int m_Wake[2] = {-1, -1};
  std::thread m_Thread;
};

// Sends one request line to the server at `path` and reads its answer
// line; false when no server answered.
bool SimControlRequest(const std::string& path, const std::string& request, std::string& answer);
