// tessina_sim: the simulated TessinA tester for the example application. It
// prints the path of its terminal (set GDI_COM<n> to it) and answers on it
// until SIGTERM arrives, or SIGINT unless it was started with SIGINT
// ignored.
//
//   tessina_sim [--device-id <id>] [--firmware <major>.<minor>]
//
// The device ID (0x3C51 Tessin, 0x3C52 TessinA, the default) and the
// firmware version (default 4.16) go into its identification reply. With
// GDI_SIM_CONTROL set it listens on that control socket, so that the
// stand-in flasher sim_flasher can update its firmware, and so that a
// program playing the workshop user can work the tester there:
//
//   button press | button release   the push button
//   value <number>                   the settled value of the next readings
//
// each answered "ok" (or "bad request").
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "SimControl.h"
#include "TessinFrame.h"
#include "TessinSimulator.h"

namespace {

bool ParseUnsigned(const char* text, unsigned long limit, unsigned long& value) {
  char* end = nullptr;
  if (text == nullptr || *text == '\0' || *text == '-') {
    return false;
  }
  value = std::strtoul(text, &end, 0);
  return *end == '\0' && value <= limit;
}

bool ParseFirmware(const char* text, uint8_t& major, uint8_t& minor) {
  const char* dot = text != nullptr ? std::strchr(text, '.') : nullptr;
  unsigned long high = 0;
  unsigned long low = 0;
  if (dot == nullptr || !ParseUnsigned(std::string(text, dot).c_str(), 255, high) ||
      !ParseUnsigned(dot + 1, 255, low)) {
    return false;
  }
  major = static_cast<uint8_t>(high);
  minor = static_cast<uint8_t>(low);
  return true;
}

// The user's requests on the control socket; "" for any other.
std::string WorkTheTester(CTessinSimulator& simulator, const std::string& request) {
  if (request == "button press") {
    simulator.PressButton();
    return "ok";
  }
  if (request == "button release") {
    simulator.ReleaseButton();
    return "ok";
  }
  const std::string value = "value ";
  if (request.compare(0, value.size(), value) == 0) {
    char* end = nullptr;
    const char* number = request.c_str() + value.size();
    const double reading = std::strtod(number, &end);
    if (end != number && *end == '\0') {
      simulator.SetValue(reading, kMaskConverged);
      return "ok";
    }
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long deviceId = 0x3C52;
  uint8_t major = 4;
  uint8_t minor = 16;
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(argv[i], "--device-id") == 0 && hasValue && ParseUnsigned(argv[i + 1], 0xFFFF, deviceId)) {
      ++i;
    } else if (std::strcmp(argv[i], "--firmware") == 0 && hasValue && ParseFirmware(argv[i + 1], major, minor)) {
      ++i;
    } else {
      std::fprintf(stderr, "usage: tessina_sim [--device-id <id>] [--firmware <major>.<minor>]\n");
      return 2;
    }
  }

  sigset_t stops;
  sigemptyset(&stops);
  // SIGINT as the program that started it takes it: one started with it
  // ignored (a script's background job, a program that ignores it) keeps
  // ignoring it, as every program does. SIGTERM is how it is told to end.
  struct sigaction interrupt {};
  if (sigaction(SIGINT, nullptr, &interrupt) != 0 || interrupt.sa_handler != SIG_IGN) {
    sigaddset(&stops, SIGINT);
  }
  sigaddset(&stops, SIGTERM);
  // Taken by sigwait below, not by the default action, so that the
  // simulator ends in order.
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);

  CTessinSimulator simulator;
  simulator.SetDeviceId(static_cast<uint16_t>(deviceId));
  simulator.SetFirmware(major, minor);
  if (!simulator.Start()) {
    std::fprintf(stderr, "tessina_sim: cannot make a pseudo-terminal\n");
    return 1;
  }
  CSimControlServer control;
  const char* controlPath = std::getenv("GDI_SIM_CONTROL");
  if (controlPath != nullptr && *controlPath != '\0') {
    if (!control.Start(controlPath)) {
      std::fprintf(stderr, "tessina_sim: cannot listen at %s\n", controlPath);
      return 1;
    }
    control.AddFlashTarget(&simulator);
    control.SetRequestHandler(
        [&simulator](const std::string& request) { return WorkTheTester(simulator, request); });
  }
  std::printf("%s\n", simulator.TerminalPath().c_str());
  std::fflush(stdout);

  int signal = 0;
  sigwait(&stops, &signal);
  control.Stop();
  simulator.Stop();
  return 0;
}
