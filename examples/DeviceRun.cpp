#include <cstdarg>
#include <cstdio>

#include "ExampleSession.h"

void CDeviceRun::Print(const char* format, ...) {
  char text[2048];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  // One write per line, so that the coordinator's and the drivers' own
  // output on other threads does not split it.
  std::printf("%s: %s\n", m_Device, text);
  std::fflush(stdout);
}

bool CDeviceRun::Step(const char* step, int16_t result, const GDIERROR* error, int16_t expected) {
  if (result == expected) {
    return true;
  }
  if (error != nullptr && result == -1008) {
    Print("step \"%s\" failed: %d (qualifier %d, grade %d, code %d) %s", step, result, error->iQual,
          error->iGrade, error->iCode, error->szText);
  } else {
    Print("step \"%s\" failed: %d", step, result);
  }
  if (m_FailedStep.empty()) {
    m_FailedStep = step;
  }
  return false;
}

void CDeviceRun::Fail(const char* step, const char* why) {
  Print("step \"%s\" failed: %s", step, why);
  if (m_FailedStep.empty()) {
    m_FailedStep = step;
  }
}
