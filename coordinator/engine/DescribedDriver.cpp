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
  const char* described = m_DCD.GetDriverName();
  // A description that names no driver is not checked; nor is a driver that
  // cannot be asked (no control virtual device) or does not say who it is.
  if (described == nullptr || described[0] == '\0' || m_poControlVD == nullptr) {
    return 0;
  }
  // Asked in a way that a library of another generation than the
  // description's (whose texts the engine would otherwise lay out for the
  // description's) answers safely.
  STRING name;
  GDIERROR local{};
  if (static_cast<VDCONNECTION*>(m_poControlVD)->IdentifyName(name, &local) != 0) {
    return 0;
  }
  const char* own = name.AsCharPtr() != nullptr ? name.AsCharPtr() : "";
  if (own[0] == '\0' || std::strcmp(own, described) == 0) {
    return 0;
  }
  if (error != nullptr) {
    const char* dcd = m_DCDFileName.AsCharPtr() != nullptr ? m_DCDFileName.AsCharPtr() : "";
    const char* library = m_DriverName.AsCharPtr() != nullptr ? m_DriverName.AsCharPtr() : "";
    std::snprintf(error->szText, sizeof error->szText,
                  "Driver mismatch : %s describes the driver \"%s\", %s is the driver \"%s\"", dcd, described,
                  library, own);
  }
  return COCODE_NOT_LOADED;
}
