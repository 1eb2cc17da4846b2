// workshop_example: the three device drivers driven through the coordinator
// against their simulators, as a workshop application drives the real
// devices. The simulators run as programs of their own (the TessinA tester
// on a pseudo-terminal, the Morvik module on loopback TCP) or, for the
// Halden instrument on USB, as the device backend that GDI_USB_BACKEND
// plugs into the adapter. Each driver is loaded into a workspace of one
// coordinator.
//
// Exit status 0 when every step went well; 1 when a step failed (the last
// line names it); 2 when the simulators could not be started.
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "ExampleSession.h"
#include "SimulatorProcess.h"

namespace {

// The COM port number whose terminal GDI_COM<n> names.
constexpr uint8_t kTessinaPort = 3;

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// The folder of this program.
std::string ProgramFolder() {
  char path[4096];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) {
    return ".";
  }
  path[length] = '\0';
  std::string folder(path);
  return folder.substr(0, folder.rfind('/'));
}

// Whether the driver logs can go into the folder.
bool Writable(const char* folder) {
  struct stat status {};
  return stat(folder, &status) == 0 && S_ISDIR(status.st_mode) && access(folder, W_OK | X_OK) == 0;
}

// A private folder for the simulators' control socket, removed at the end.
class CPrivateFolder {
 public:
  CPrivateFolder() {
    const char* base = std::getenv("TMPDIR");
    const bool set = base != nullptr && *base != '\0';
    std::string pattern = std::string(set ? base : "/tmp") + "/workshop_XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) {
      m_Path = pattern;
    } else {
      m_Why = std::string(set ? "in TMPDIR '" + std::string(base) + "'" : "in /tmp") + ": " +
              std::strerror(errno);
    }
  }
  ~CPrivateFolder() {
    if (!m_Path.empty()) {
      unlink(File("sim.sock").c_str());
      rmdir(m_Path.c_str());
    }
  }
  bool Made() const { return !m_Path.empty(); }
  // Where and why the folder could not be made.
  const std::string& Why() const { return m_Why; }
  std::string File(const char* name) const { return m_Path + "/" + name; }

 private:
  std::string m_Path;
  std::string m_Why;
};

}  // namespace

int main() {
  // Driver logs go beside the program unless GDI_LOG_DIR says otherwise.
  // A folder that cannot take them is said by the platform adapter on
  // standard error as the first driver opens its log.
  if (!IsSet("GDI_LOG_DIR")) {
    const std::string logs = ProgramFolder() + "/logs";
    mkdir(logs.c_str(), 0755);
    setenv("GDI_LOG_DIR", logs.c_str(), 1);
  }
  if (Writable(std::getenv("GDI_LOG_DIR"))) {
    std::printf("workshop_example: driver logs in %s\n", std::getenv("GDI_LOG_DIR"));
  }

  CPrivateFolder folder;
  if (!folder.Made()) {
    std::printf("workshop_example: cannot make a private folder for the simulators %s\n",
                folder.Why().c_str());
    return 2;
  }
  CExampleSession session;
  session.controlSocket = folder.File("sim.sock");
  setenv("GDI_SIM_CONTROL", session.controlSocket.c_str(), 1);

  // The TessinA tester behind COM3.
  CSimulatorProcess tessina;
  std::string terminal;
  if (!tessina.Start({TESSINA_SIM}, terminal)) {
    std::printf("workshop_example: the TessinA simulator did not start\n");
    return 2;
  }
  session.tessinaPort = kTessinaPort;
  setenv("GDI_COM3", terminal.c_str(), 1);
  std::printf("TessinA: tester simulator on %s (COM%u)\n", terminal.c_str(), kTessinaPort);

  // The Morvik module on 127.0.0.1, a probe plugged into its URDI input
  // (sensor word 18) on a circuit of 1.25 V, which it measures in its
  // range -2 V .. 2 V (code 1); a probe on DSO1 (word 7) whose signal the
  // module's scope sends after each start of a stream: 5 packets of 100
  // values stepping through -8 V, 0 V and 8 V (raw words of its
  // -16 V .. 16 V range, code 4).
  CSimulatorProcess morvik;
  std::string port;
  if (!morvik.Start({MORVIK_SIM, "--sensor-word", "18=1", "--dmm", "1.25", "--range-in-use", "1",
                     "--sensor-word", "7=1", "--scope-packets", "5", "--scope-count", "100", "--scope-range",
                     "4", "--scope-raw", "1024,2048,3072"},
                    port)) {
    std::printf("workshop_example: the Morvik simulator did not start\n");
    return 2;
  }
  session.morvikEndpoint = "127.0.0.1:" + port;
  setenv("GDI_MORVIK_ENDPOINT", session.morvikEndpoint.c_str(), 1);

  // The Halden instrument on the adapter's USB extension, which reads the
  // setting once, when the first driver opens the extension.
  if (!IsSet("GDI_USB_BACKEND")) {
    setenv("GDI_USB_BACKEND", HALDEN_SIM_LIBRARY, 1);
  }

  CDeviceRun runs[] = {CDeviceRun("TessinA"), CDeviceRun("Morvik"), CDeviceRun("Halden")};
  bool (*const parts[])(CExampleSession&, CDeviceRun&) = {RunTessinA, RunMorvik, RunHalden};
  {
    std::unique_ptr<GDICoordinator> coordinator;
    try {
      coordinator = std::make_unique<GDICoordinator>();
    } catch (...) {
      std::printf("workshop_example: the coordinator could not be made\n");
      return 1;
    }
    session.coordinator = coordinator.get();
    for (size_t i = 0; i < std::size(runs); ++i) {
      if (!parts[i](session, runs[i]) && !runs[i].Failed()) {
        runs[i].Fail("the device's steps", "they ended early");
      }
    }
    session.coordinator = nullptr;
  }

  // A simulator that hangs is ended all the same, a few seconds later.
  bool simulatorsEnded = true;
  for (const auto& [name, stop] :
       {std::pair("TessinA", tessina.Stop(SIGTERM)), std::pair("Morvik", morvik.Stop(0))}) {
    if (stop != CSimulatorProcess::EStop::kEnded) {
      std::printf("workshop_example: the %s simulator %s\n", name, StopText(stop));
      simulatorsEnded = false;
    }
  }

  std::printf("workshop_example: what each device answered\n");
  for (const CDeviceRun& run : runs) {
    run.PrintSummary();
  }
  for (const CDeviceRun& run : runs) {
    if (run.Failed()) {
      std::printf("workshop_example: FAILED: %s: %s\n", run.Device(), run.FailedStep().c_str());
      return 1;
    }
  }
  if (!simulatorsEnded) {
    std::printf("workshop_example: FAILED: the simulators did not end cleanly\n");
    return 1;
  }
  std::printf("workshop_example: all steps done\n");
  return 0;
}
