#include <cstdarg>
#include <cstdio>

#include "ExampleSession.h"

namespace {

std::string Formatted(const char* format, va_list arguments) {
  char text[2048];
  std::vsnprintf(text, sizeof text, format, arguments);
  return text;
}

// What a coordinator's result means, for a failure whose error record
// carries no text (or that has no record).
const char* CodeText(int16_t result) {
  switch (result) {
    case -1000:
      return "the driver library cannot be loaded";
    case -1001:
      return "an entry point of the driver or the platform adapter is missing";
    case -1003:
      return "the coordinator ran out of memory";
    case -1004:
      return "the driver did not answer in time";
    case -1007:
      return "the connection is not known, or its name is in use";
    case -1009:
      return "a device function of that name is on the connection already";
    case -1011:
      return "an object of that name is on the device function already";
    case -1014:
      return "the connecting data is not the module's";
    case -1016:
      return "the description has no such device function";
    case -1017:
      return "the description has no such attribute, parameter or operation";
    case -1020:
      return "the call does not apply to the value's type";
    case -1021:
      return "the object is no longer valid";
    case -1022:
      return "the workspace has no driver";
    case -1026:
      return "an index out of range";
    case -1027:
      return "the description has no such module";
    case -1031:
      return "the value has no such part";
    case -1033:
      return "the object is in use by another call";
    case -3002:
      return "there is nothing more to walk";
    default:
      return "the coordinator's result";
  }
}

}  // namespace

void CDeviceRun::Print(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  const std::string text = Formatted(format, arguments);
  va_end(arguments);
  // One write per line, so that the coordinator's and the drivers' own
  // output on other threads does not split it.
  std::printf("%s: %s\n", m_Device, text.c_str());
  std::fflush(stdout);
}

void CDeviceRun::PrintNoted(ENote kind, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  m_Notes.emplace_back(kind, Formatted(format, arguments));
  va_end(arguments);
  Print("%s", m_Notes.back().second.c_str());
}

void CDeviceRun::Note(ENote kind, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  m_Notes.emplace_back(kind, Formatted(format, arguments));
  va_end(arguments);
}

void CDeviceRun::PrintSummary() const {
  // The device's name heads its first line only, so that the devices stand
  // apart in a column of their own.
  const char* head = m_Device;
  auto line = [&head](const char* label, const std::string& text) {
    std::printf("  %-8s %-9s %s\n", head, label, text.c_str());
    head = "";
  };
  std::string identity;
  for (const auto& [kind, text] : m_Notes) {
    if (kind == ENote::kIdentity) {
      identity += (identity.empty() ? "" : "; ") + text;
    }
  }
  if (!identity.empty()) {
    line("identity", identity);
  }
  for (const auto& [label, kind] :
       {std::pair("measured", ENote::kMeasured), std::pair("refused", ENote::kRefused)}) {
    for (const auto& [noted, text] : m_Notes) {
      if (noted == kind) {
        line(label, text);
      }
    }
  }
  if (Failed()) {
    line("FAILED", "at the step \"" + m_FailedStep + "\"" +
                       (m_EndedSimulator.empty() ? "" : ", its simulator " + m_EndedSimulator));
  } else if (m_Notes.empty()) {
    line("", "nothing to show");
  }
  std::fflush(stdout);
}

bool CDeviceRun::Step(const char* step, int16_t result, const GDIERROR* error, int16_t expected) {
  if (result == expected) {
    return true;
  }
  // The record says why: the driver's error with its qualifier, grade and
  // code, and for any failure the text the coordinator or the driver left
  // (a library that does not load, a description that does not parse).
  if (error != nullptr && result == -1008) {
    Print("step \"%s\" failed: %d (qualifier %d, grade %d, code %d) \"%s\"", step, result, error->iQual,
          error->iGrade, error->iCode, error->szText);
  } else if (error != nullptr && error->szText[0] != '\0') {
    Print("step \"%s\" failed: %d \"%s\"", step, result, error->szText);
  } else {
    Print("step \"%s\" failed: %d (%s)", step, result, CodeText(result));
  }
  if (m_FailedStep.empty()) {
    m_FailedStep = step;
  }
  SaySimulatorEnded();
  return false;
}

void CDeviceRun::Fail(const char* step, const char* why) {
  Print("step \"%s\" failed: %s", step, why);
  if (m_FailedStep.empty()) {
    m_FailedStep = step;
  }
  SaySimulatorEnded();
}

void CDeviceRun::SaySimulatorEnded() {
  if (!m_EndedSimulator.empty() || !m_SimulatorEnded) {
    return;
  }
  m_EndedSimulator = m_SimulatorEnded();
  if (!m_EndedSimulator.empty()) {
    Print("its simulator %s while the example ran: the device's steps cannot reach it",
          m_EndedSimulator.c_str());
  }
}
