// GDI_TIME_SCALE, the factor by which the adapter's clock runs faster than
// the real one (delays, periods and time-outs shrink by it): a positive
// finite number, 1 when unset or not one. Read by the adapter and by the
// driver skeleton's in-process waits, which must run on the same clock.
#pragma once

#include <cmath>
#include <cstdlib>

inline double ReadGdiTimeScale() noexcept {
  const char* text = std::getenv("GDI_TIME_SCALE");
  if (text == nullptr || *text == '\0') {
    return 1.0;
  }
  char* end = nullptr;
  double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(value) || value <= 0.0) {
    return 1.0;
  }
  return value;
}
