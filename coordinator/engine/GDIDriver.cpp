#include "GDIDriver.h"

#include <cstdio>

#include "EngineGlobals.h"
#include "EngineProtocol.h"
#include "EngineText.h"
#include "GDIInstance.h"
#include "VDConnection.h"

using enginetext::Text;

namespace {

// From this packed header version (one byte per part) on, a DCD is refused
// whatever its version index says.
constexpr uint32_t kFirstRefusedHeaderVersion = 0x04050001u;

}  // namespace

const char* AlignmentSettingText(TeAligmentSetting setting) {
  switch (setting) {
    case eAlignmentDriver:
      return "Driver";
    case eAlignmentCaller:
      return "Caller";
    case eAlignmentDefault:
    default:
      return "Default";
  }
}

GDIDRIVER::GDIDRIVER(const STRING& driverFileName)
    : m_DriverName(driverFileName), m_ObjSave("Engine", 50), m_DescriptionTable(1, 1) {
  m_ObjSave.SetDebugName(m_DriverName);
  if constexpr (lockorder::kOn) {
    lockorder::Name(&m_ObjSave, ("driver lock " + std::string(Text(m_ObjSave.GetDebugName()))).c_str(),
                    "driver lock");
  }
  // The accept callback searches the registry for drivers it has no cached
  // object of, so a driver is findable from its construction on.
  if (DriverRegistry().Insert(this, this) != 0) {
    throw static_cast<int>(-1003);
  }
}

GDIDRIVER::~GDIDRIVER() {
  if (!m_bUnloadedForDeletion) {
    UnloadForDeletion();
  }
  DriverRegistry().Remove(this);
  // What a teardown stopped early left behind belongs to the driver.
  m_ObjSave.LockNonExclusive(true);
  GDIINSTANCE* control = m_poControlVD;
  m_poControlVD = nullptr;
  delete control;
  DeleteModuleDescriptors();
  GDIINSTANCE* member = nullptr;
  while (m_Members.GetFirst(member) == 0) {
    m_Members.Remove(member);
    delete member;
  }
  m_ObjSave.UnLockNonExclusive();
}

void GDIDRIVER::SetDriverAlignment(uint16_t alignment) {
  char function[1200];
  char text[200];
  std::snprintf(function, sizeof function, "GDIDRIVER::SetDriverAlignment (%s)", Text(m_DriverName));
  std::snprintf(text, sizeof text, "Overwrite %s-Alignment (%u) with Caller-Alignment (%u)",
                AlignmentSettingText(m_AlignmentSetting.load()), static_cast<unsigned>(m_Alignment.load()),
                static_cast<unsigned>(alignment));
  g_DriverProtocol.LogLine(function, text);
  m_Alignment.store(alignment);
  m_AlignmentSetting.store(eAlignmentCaller);
}

bool GDIDRIVER::SetGDIVersion(int32_t versionIndex) {
  uint32_t headerVersion = 0;
  if (versionIndex == -1) {
    versionIndex = m_DCD.GetGDIVersion();
    headerVersion = m_DCD.GetHeaderGDIVersion();
  }
  switch (versionIndex) {
    case 0:
      m_IsVersion42 = 1;
      m_IsVersion44_45 = 0;
      break;
    case 1:
      m_IsVersion42 = 0;
      m_IsVersion44_45 = 0;
      break;
    case 2:
    case 3:
      m_IsVersion42 = 0;
      m_IsVersion44_45 = 1;
      break;
    default:
      m_IsVersion42 = 0;
      m_IsVersion44_45 = 0;
      return false;
  }
  return headerVersion < kFirstRefusedHeaderVersion;
}

void GDIDRIVER::ReportException(GDIINSTANCE* object, int16_t code) {
  // The owner is read while the object is there; the exception thread may
  // hand the report on after the object has gone.
  m_ExceptionFIFO.Push(static_cast<void*>(object), static_cast<int32_t>(code), OwnerOf(object));
}
