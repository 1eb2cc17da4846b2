// workshop_example: the three device drivers driven through the coordinator
// against their simulators, as a workshop application drives the real
// devices. The simulators run as programs of their own (the TessinA tester
// on a pseudo-terminal, the Morvik module on loopback TCP) or, for the
// Halden instrument on USB, as the device backend that GDI_USB_BACKEND
// plugs into the adapter. Each driver is loaded into a workspace of one
// coordinator.
//
// Arguments: none, or for each device to drive its name (TessinA, Morvik
// or Halden), its DCD file and its driver library; only the devices named
// are then driven, each with the files given.
//
// Exit status 0 when every step went well; 1 when a step failed (the last
// line names it); 2 when the arguments are wrong or the simulators could
// not be started.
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
#include <vector>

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
// A TMPDIR that names no folder is passed over for /tmp, which is said on
// standard error (one folder is made per process, so it is said once).
class CPrivateFolder {
 public:
  CPrivateFolder() {
    const char* setting = std::getenv("TMPDIR");
    std::string base = setting != nullptr && *setting != '\0' ? setting : "";
    if (!base.empty()) {
      // Said as the coordinator says it of its own private folders.
      struct stat status {};
      int reason = 0;
      if (stat(base.c_str(), &status) != 0) {
        reason = errno;
      } else if (!S_ISDIR(status.st_mode)) {
        reason = ENOTDIR;
      }
      if (reason == ENOENT || reason == ENOTDIR) {
        std::fprintf(
            stderr,
            "workshop_example: TMPDIR '%s' names no folder (%s); the simulators' control socket goes "
            "into /tmp\n",
            base.c_str(), std::strerror(reason));
        base.clear();
      }
    }
    std::string pattern = (base.empty() ? std::string("/tmp") : base) + "/workshop_XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) {
      m_Path = pattern;
    } else {
      m_Why =
          (base.empty() ? std::string("in /tmp") : "in TMPDIR '" + base + "'") + ": " + std::strerror(errno);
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

// The devices the example drives: each with the files of the build, or,
// when the arguments name devices, those named with the files given.
// Empty when the arguments are wrong (the usage is printed).
std::vector<CDeviceRun> DeviceRuns(int argc, char** argv) {
  struct CBuilt {
    const char* device;
    const char* dcdFile;
    const char* driverFile;
  };
  static constexpr CBuilt kBuilt[] = {{"TessinA", TESSINA_DCD, TESSINA_DRIVER},
                                      {"Morvik", MORVIK_DCD, MORVIK_DRIVER},
                                      {"Halden", HALDEN_DCD, HALDEN_DRIVER}};
  std::vector<CDeviceRun> runs;
  if (argc == 1) {
    for (const CBuilt& built : kBuilt) {
      runs.emplace_back(built.device, built.dcdFile, built.driverFile);
    }
    return runs;
  }
  for (int i = 1; argc % 3 == 1 && i < argc; i += 3) {
    for (const CBuilt& built : kBuilt) {
      if (std::strcmp(argv[i], built.device) == 0) {
        runs.emplace_back(built.device, argv[i + 1], argv[i + 2]);
      }
    }
  }
  if (argc % 3 != 1 || runs.size() != static_cast<size_t>(argc / 3)) {
    std::printf(
        "usage: workshop_example [<device> <DCD file> <driver library>]...\n"
        "  <device>: TessinA, Morvik or Halden; only the devices named are driven\n");
    runs.clear();
  }
  return runs;
}

bool Runs(const std::vector<CDeviceRun>& runs, const char* device) {
  for (const CDeviceRun& run : runs) {
    if (std::strcmp(run.Device(), device) == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<CDeviceRun> runs = DeviceRuns(argc, argv);
  if (runs.empty()) {
    return 2;
  }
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
  if (Runs(runs, "TessinA")) {
    std::string terminal;
    if (!tessina.Start({TESSINA_SIM}, terminal)) {
      std::printf("workshop_example: the TessinA simulator did not start\n");
      return 2;
    }
    session.tessinaPort = kTessinaPort;
    setenv("GDI_COM3", terminal.c_str(), 1);
    std::printf("TessinA: tester simulator on %s (COM%u)\n", terminal.c_str(), kTessinaPort);
  }

  // The Morvik module on 127.0.0.1, a probe plugged into its URDI input
  // (sensor word 18) on a circuit of 1.25 V, which it measures in its
  // range -2 V .. 2 V (code 1); a probe on DSO1 (word 7) whose signal the
  // module's scope sends after each start of a stream: 5 packets of 100
  // values stepping through -8 V, 0 V and 8 V (raw words of its
  // -16 V .. 16 V range, code 4).
  CSimulatorProcess morvik;
  if (Runs(runs, "Morvik")) {
    std::string port;
    if (!morvik.Start({MORVIK_SIM, "--sensor-word", "18=1", "--dmm", "1.25", "--range-in-use", "1",
                       "--sensor-word", "7=1", "--scope-packets", "5", "--scope-count", "100",
                       "--scope-range", "4", "--scope-raw", "1024,2048,3072"},
                      port)) {
      std::printf("workshop_example: the Morvik simulator did not start\n");
      return 2;
    }
    session.morvikEndpoint = "127.0.0.1:" + port;
    setenv("GDI_MORVIK_ENDPOINT", session.morvikEndpoint.c_str(), 1);
  }

  // The Halden instrument on the adapter's USB extension, which reads the
  // setting once, when the first driver opens the extension.
  if (!IsSet("GDI_USB_BACKEND")) {
    setenv("GDI_USB_BACKEND", HALDEN_SIM_LIBRARY, 1);
  }

  {
    std::unique_ptr<GDICoordinator> coordinator;
    try {
      coordinator = std::make_unique<GDICoordinator>();
    } catch (...) {
      std::printf("workshop_example: the coordinator could not be made\n");
      return 1;
    }
    session.coordinator = coordinator.get();
    for (CDeviceRun& run : runs) {
      const std::string device = run.Device();
      const bool done = device == "TessinA"  ? RunTessinA(session, run)
                        : device == "Morvik" ? RunMorvik(session, run)
                                             : RunHalden(session, run);
      if (!done && !run.Failed()) {
        run.Fail("the device's steps", "they ended early");
      }
    }
    session.coordinator = nullptr;
  }

  // A simulator that hangs is ended all the same, a few seconds later.
  bool simulatorsEnded = true;
  for (const auto& [name, stop] :
       {std::pair("TessinA", tessina.Stop(SIGTERM)), std::pair("Morvik", morvik.Stop(0))}) {
    if (stop != CSimulatorProcess::EStop::kEnded && stop != CSimulatorProcess::EStop::kNone) {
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
