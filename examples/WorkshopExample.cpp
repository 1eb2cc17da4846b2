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
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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

// Whether the driver logs can go into the folder: a file can be made in it.
// The access check alone passes a folder such as /proc for root.
bool Writable(const char* folder) {
  struct stat status {};
  if (stat(folder, &status) != 0 || !S_ISDIR(status.st_mode) || access(folder, W_OK | X_OK) != 0) {
    return false;
  }
  std::string probe = std::string(folder) + "/.workshop_example_XXXXXX";
  const int fd = mkstemp(probe.data());
  if (fd < 0) {
    return false;
  }
  close(fd);
  unlink(probe.c_str());
  return true;
}

// A private folder for the simulators' control socket and the coordinator's
// copies of the descriptions it parses, removed at the end, also on a
// signal: TMPDIR names it from then on, so that a parse that a signal cuts
// short leaves its copy nowhere else (the coordinator removes it only when
// the parse ends). A TMPDIR that names no folder is passed over for /tmp,
// which is said on standard error (one folder is made per process, so it
// is said once).
class CPrivateFolder {
 public:
  CPrivateFolder() = default;
  ~CPrivateFolder() { Remove(); }
  CPrivateFolder(const CPrivateFolder&) = delete;
  CPrivateFolder& operator=(const CPrivateFolder&) = delete;

  // False when it cannot be made; Why() then says where and why.
  bool Make() {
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
    if (mkdtemp(pattern.data()) == nullptr) {
      m_Why =
          (base.empty() ? std::string("in /tmp") : "in TMPDIR '" + base + "'") + ": " + std::strerror(errno);
      return false;
    }
    m_Path = pattern;
    setenv("TMPDIR", m_Path.c_str(), 1);
    return true;
  }
  void Remove() {
    if (m_Path.empty()) {
      return;
    }
    // A parse running meanwhile may still make its private folder in it:
    // removed again until nothing is left.
    for (int attempt = 0; attempt < 100 && std::filesystem::exists(m_Path); ++attempt) {
      std::error_code failed;
      std::filesystem::remove_all(m_Path, failed);
    }
    m_Path.clear();
  }
  // Where and why the folder could not be made.
  const std::string& Why() const { return m_Why; }
  std::string File(const char* name) const { return m_Path + "/" + name; }

 private:
  std::string m_Path;
  std::string m_Why;
};

// Ends what the example made (its simulators, its private folder) when
// SIGINT, SIGTERM or SIGHUP arrives, and then ends the example with that
// signal's default action, so that whoever started it sees the signal (a
// shell shows 130, 143, 129). The handler only writes the signal's number
// into a pipe; a thread of its own ends what was made, under the lock that
// the example's own starts and stops take, so that the two never work on a
// simulator at once. The signals are blocked in every other thread the
// example starts after it (made from main first thing), so that they reach
// that thread alone and interrupt no call of the coordinator or a driver. A
// signal that was ignored when the example started (under nohup, in a
// shell's background job) stays ignored. SIGKILL leaves nothing to run: the
// simulators end by themselves (SimulatorProcess.h), and the private folder
// stays.
class CEndOnSignal {
 public:
  explicit CEndOnSignal(std::function<void()> ending) : m_State(std::make_shared<CState>()) {
    m_State->ending = std::move(ending);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
      return;  // the example still ends what it made when it ends itself
    }
    fcntl(ends[1], F_SETFL, O_NONBLOCK);
    g_SignalPipe = ends[1];
    sigset_t taken;
    sigemptyset(&taken);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction before {};
      if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) {
        continue;
      }
      struct sigaction handler {};
      handler.sa_handler = OnSignal;
      handler.sa_flags = SA_RESTART;
      sigemptyset(&handler.sa_mask);
      sigaction(signal, &handler, nullptr);
      sigaddset(&taken, signal);
    }
    pthread_sigmask(SIG_BLOCK, &taken, nullptr);
    std::thread(Watch, m_State, ends[0], taken).detach();
  }
  // Ends what was made, unless a signal has; a signal after that only ends
  // the example.
  ~CEndOnSignal() {
    std::lock_guard<std::mutex> hold(m_State->lock);
    if (m_State->ending) {
      m_State->ending();
      m_State->ending = nullptr;
    }
  }
  CEndOnSignal(const CEndOnSignal&) = delete;
  CEndOnSignal& operator=(const CEndOnSignal&) = delete;

  // Held while the example itself makes or ends what the ending ends.
  std::unique_lock<std::mutex> Hold() { return std::unique_lock<std::mutex>(m_State->lock); }

 private:
  struct CState {
    std::mutex lock;
    std::function<void()> ending;
  };

  static void OnSignal(int signal) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = write(g_SignalPipe, &number, 1);
    errno = saved;
  }

  static void Watch(std::shared_ptr<CState> state, int signals, sigset_t taken) {
    pthread_sigmask(SIG_UNBLOCK, &taken, nullptr);
    unsigned char number = 0;
    while (read(signals, &number, 1) != 1) {
      if (errno != EINTR) {
        return;
      }
    }
    const int signal = number;
    // The lock stays held: nothing of the example touches what was ended
    // while the signal ends it.
    state->lock.lock();
    if (state->ending) {
      state->ending();
      state->ending = nullptr;
    }
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signal, &byDefault, nullptr);
    raise(signal);
    _exit(128 + signal);
  }

  static inline int g_SignalPipe = -1;
  std::shared_ptr<CState> m_State;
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

  // What the end on a signal ends, declared before it: when main returns,
  // it ends them before they go. It comes before any thread is started.
  CPrivateFolder folder;
  CSimulatorProcess tessina;
  CSimulatorProcess morvik;
  CEndOnSignal endOnSignal([&tessina, &morvik, &folder] {
    tessina.Stop(SIGTERM);
    morvik.Stop(0);
    folder.Remove();
  });
  CExampleSession session;
  {
    const auto hold = endOnSignal.Hold();
    if (!folder.Make()) {
      std::printf("workshop_example: cannot make a private folder for the simulators %s\n",
                  folder.Why().c_str());
      return 2;
    }
    session.controlSocket = folder.File("sim.sock");
    setenv("GDI_SIM_CONTROL", session.controlSocket.c_str(), 1);

    // The TessinA tester behind COM3.
    if (Runs(runs, "TessinA")) {
      std::string terminal;
      if (!tessina.Start({TESSINA_SIM}, terminal)) {
        std::printf("workshop_example: the TessinA simulator did not start: %s\n", tessina.Why().c_str());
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
    if (Runs(runs, "Morvik")) {
      std::string port;
      if (!morvik.Start({MORVIK_SIM, "--sensor-word", "18=1", "--dmm", "1.25", "--range-in-use", "1",
                         "--sensor-word", "7=1", "--scope-packets", "5", "--scope-count", "100",
                         "--scope-range", "4", "--scope-raw", "1024,2048,3072"},
                        port)) {
        std::printf("workshop_example: the Morvik simulator did not start: %s\n", morvik.Why().c_str());
        return 2;
      }
      session.morvikEndpoint = "127.0.0.1:" + port;
      setenv("GDI_MORVIK_ENDPOINT", session.morvikEndpoint.c_str(), 1);
    }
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
      // A failed step names the device's simulator when it has ended.
      CSimulatorProcess* simulator = device == "TessinA" ? &tessina : device == "Morvik" ? &morvik : nullptr;
      if (simulator != nullptr) {
        run.WatchSimulator([&endOnSignal, simulator] {
          const auto hold = endOnSignal.Hold();
          return simulator->Ended();
        });
      }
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
  {
    const auto hold = endOnSignal.Hold();
    for (const auto& [name, stop] :
         {std::pair("TessinA", tessina.Stop(SIGTERM)), std::pair("Morvik", morvik.Stop(0))}) {
      if (stop != CSimulatorProcess::EStop::kEnded && stop != CSimulatorProcess::EStop::kNone) {
        std::printf("workshop_example: the %s simulator %s\n", name, StopText(stop));
        simulatorsEnded = false;
      }
    }
  }

  std::printf("workshop_example: what each device answered\n");
  for (const CDeviceRun& run : runs) {
    run.PrintSummary();
  }
  for (const CDeviceRun& run : runs) {
    if (run.Failed()) {
      const std::string& ended = run.SimulatorEnded();
      std::printf("workshop_example: FAILED: %s: %s%s%s\n", run.Device(), run.FailedStep().c_str(),
                  ended.empty() ? "" : ", its simulator ", ended.c_str());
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
