// What the example's device parts share: the one coordinator, where the
// simulated devices answer, and each device's record of the steps it ran.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "TolvGDIObjAPI.h"

struct CExampleSession {
  GDICoordinator* coordinator = nullptr;
  // The simulators' control socket (GDI_SIM_CONTROL), through which the
  // example plays the workshop user at a simulated device.
  std::string controlSocket;
  // The serial port behind which the TessinA tester answers (GDI_COM<n>).
  uint8_t tessinaPort = 0;
  // Where the Morvik module listens (GDI_MORVIK_ENDPOINT).
  std::string morvikEndpoint;
};

// One device's part of the run: the lines it prints, each led by the
// device's name, what its summary at the end of the run says, and the first
// step that failed.
class CDeviceRun {
 public:
  // What a line of the summary tells of the device.
  enum class ENote { kIdentity, kMeasured, kRefused };

  // The device's driver library and its description (the DCD file, empty
  // when the build has none yet).
  CDeviceRun(const char* device, std::string dcdFile, std::string driverFile)
      : m_Device(device), m_DcdFile(std::move(dcdFile)), m_DriverFile(std::move(driverFile)) {}

  const char* Device() const { return m_Device; }
  const char* DcdFile() const { return m_DcdFile.c_str(); }
  const char* DriverFile() const { return m_DriverFile.c_str(); }

  // Prints "<device>: <text>".
  void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Prints the line and keeps its text for the summary.
  void PrintNoted(ENote kind, const char* format, ...) __attribute__((format(printf, 3, 4)));

  // Keeps a text for the summary only.
  void Note(ENote kind, const char* format, ...) __attribute__((format(printf, 3, 4)));

  // The device's part of the summary: its identity, the values it
  // measured and what it refused, one line each, and the step that failed.
  void PrintSummary() const;

  // True when a step's result is the one expected; otherwise prints the
  // failure with the error record (when given) and keeps the step's name
  // if it is the first that failed.
  bool Step(const char* step, int16_t result, const GDIERROR* error = nullptr, int16_t expected = 0);

  // A failure found by the example itself (a value out of its range).
  void Fail(const char* step, const char* why);

  bool Failed() const { return !m_FailedStep.empty(); }
  const std::string& FailedStep() const { return m_FailedStep; }

  // What says whether the device's simulator has ended under the example:
  // empty while it runs. A failed step then names it, once.
  void WatchSimulator(std::function<std::string()> ended) { m_SimulatorEnded = std::move(ended); }
  // What ended the simulator, as the failure named it; empty when none did.
  const std::string& SimulatorEnded() const { return m_EndedSimulator; }

 private:
  // The simulator's end, said once after a failed step.
  void SaySimulatorEnded();

  const char* m_Device;
  std::string m_DcdFile;
  std::string m_DriverFile;
  std::string m_FailedStep;
  std::vector<std::pair<ENote, std::string>> m_Notes;
  std::function<std::string()> m_SimulatorEnded;
  std::string m_EndedSimulator;
};

// Each device's steps, one file each. They return false when a step
// failed; everything they made is ended either way.
bool RunTessinA(CExampleSession& session, CDeviceRun& run);
bool RunMorvik(CExampleSession& session, CDeviceRun& run);
bool RunHalden(CExampleSession& session, CDeviceRun& run);
