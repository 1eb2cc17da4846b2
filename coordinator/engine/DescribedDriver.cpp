// Whether the library loaded is the driver the description is written for.
// The driver is given no size with the blocks it reads and writes: a
// description of another driver would have it read and write the
// connecting data and every value past their blocks.
#include <cstdio>
#include <cstring>

#include "COErr.h"
#include "GDIDriver.h"
#include "VDConnection.h"

int16_t GDIDRIVER::CheckDescribedDriver(GDIERROR* error) {
  const auto refuse = [&] {
    if (error != nullptr) {
      std::snprintf(error->szText, sizeof error->szText, "%s", m_DescribedMismatch);
    }
    return COCODE_NOT_LOADED;
  };
  switch (m_DescribedDriver.load(std::memory_order_acquire)) {
    case eDescribedMatches:
      return 0;
    case eDescribedMismatch:
      return refuse();
    default:
      break;
  }
  const char* described = m_DCD.GetDriverName();
  // A description that names no driver is not checked.
  if (described == nullptr || described[0] == '\0') {
    m_DescribedDriver.store(eDescribedMatches, std::memory_order_release);
    return 0;
  }
  // Nor is a driver that cannot be asked (no control virtual device yet:
  // asked again by the next road that needs it) or does not say who it is.
  // Two first askers may both ask: they find the same.
  GDIINSTANCE* const control = m_poControlVD;
  if (control == nullptr) {
    return 0;
  }
  // Asked in a way that a library of another generation than the
  // description's (whose texts the engine would otherwise lay out for the
  // description's) answers safely.
  STRING name;
  GDIERROR local{};
  const int16_t asked = static_cast<VDCONNECTION*>(control)->IdentifyName(name, &local);
  const char* own = name.AsCharPtr() != nullptr ? name.AsCharPtr() : "";
  if (asked != 0 || own[0] == '\0' || std::strcmp(own, described) == 0) {
    m_DescribedDriver.store(eDescribedMatches, std::memory_order_release);
    return 0;
  }
  const char* dcd = m_DCDFileName.AsCharPtr() != nullptr ? m_DCDFileName.AsCharPtr() : "";
  const char* library = m_DriverName.AsCharPtr() != nullptr ? m_DriverName.AsCharPtr() : "";
  std::snprintf(m_DescribedMismatch, sizeof m_DescribedMismatch,
                "Driver mismatch : %s describes the driver \"%s\", %s is the driver \"%s\"", dcd, described,
                library, own);
  m_DescribedDriver.store(eDescribedMismatch, std::memory_order_release);
  return refuse();
}
