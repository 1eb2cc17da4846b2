/*
 * Holds the parse entry of a DCD file and the lookups on the model it yields. Parse replaces the
 * object's internal root, lets DCDParseFile fill it and prints the header block; the getters then
 * read that root and pass on the views of what they find. While the root is null, before a first
 * parse or after a failed allocation, they answer false or a fallback value. The lock covers
 * parsing only and the getters take none, so a caller keeps Parse and reads of one object apart.
 */
#include "DCD_APIClasses_src/DCD.h"

#include <cinttypes>
#include <cstdio>
#include <new>

#include "DCD_APIClasses_src/DCDParseFile.h"
#include "DCD_ParserClasses_src/DCDInternal.h"
#include "OSLib/CritSec.h"

namespace DCDParser {

namespace {

// The scanner and grammar of the DCD language work on process-wide state,
// so parses of different CDCD objects never overlap. Taken before the
// preprocessor's own lock.
CFastCriticalSection& DCDParseLock() {
  // A function-local static is built on the first call, and the language makes that first call
  // thread-safe.
  static CFastCriticalSection lock;
  return lock;
}

// Prints the four bytes from the top down: 0x04030201 comes out as 4.3.2.1. The mask keeps each
// part within 0 to 255, so it fits the short that %hd reads.
void PrintVersionLine(const char* label, uint32_t packed) {
  std::printf("%s : %hd.%hd.%hd.%hd\n", label, static_cast<short>((packed >> 24) & 0xFFu),
              static_cast<short>((packed >> 16) & 0xFFu), static_cast<short>((packed >> 8) & 0xFFu),
              static_cast<short>(packed & 0xFFu));
}

}  // namespace

CDCD::~CDCD() {
  delete m_poDCDInternal;
}

CParseStatus* CDCD::Parse(const char* path, uint8_t checkVersion, TDCDAllocate allocate, TDCDRelease release,
                          TDCDReallocate reallocate) {
  {
    CCritSecLock lock(DCDParseLock());
    delete m_poDCDInternal;
    // Cleared before the allocation below can throw; otherwise the destructor and the getters
    // would meet a deleted root.
    m_poDCDInternal = nullptr;
    try {
      m_poDCDInternal = new CDCDInternal(allocate, release, reallocate, checkVersion, 1);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    // Separate from the first try because a root exists from here on and can carry the message.
    try {
      DCDParseFile(path, m_poDCDInternal);
    } catch (const std::bad_alloc&) {
      // Nothing leaves the front end as an exception; the model keeps what
      // was built so far.
      m_poDCDInternal->AddMessage(PARSE_INTERNAL_ERROR, "out of dynamic memory");
    }
  }
  // Reached only with a root, as the failed allocation has returned above; the parse lock is
  // already released.
  PrintHeader(this);
  return m_poDCDInternal->GetView();
}

int32_t CDCD::GetGDIVersion() const {
  return m_poDCDInternal != nullptr ? m_poDCDInternal->GetGDIVersion() : -1;
}

uint32_t CDCD::GetHeaderGDIVersion() const {
  return m_poDCDInternal != nullptr ? m_poDCDInternal->GetHeaderGDIVersion() : 0;
}

const char* CDCD::GetDriverName() const {
  return m_poDCDInternal != nullptr ? m_poDCDInternal->GetDriverName().c_str() : "";
}

// True says only that a root exists, not that the DCD lists a DIT file.
bool CDCD::GetDIT(CDIT*& dit) const {
  if (m_poDCDInternal == nullptr) return false;
  dit = m_poDCDInternal->GetDITInternal().GetView();
  return true;
}

bool CDCD::GetModuleByID(CModule*& module, uint32_t id) const {
  CModuleInternal* found = m_poDCDInternal != nullptr ? m_poDCDInternal->FindModule(id) : nullptr;
  if (found == nullptr) return false;
  module = found->GetView();
  return true;
}

bool CDCD::GetFirstModule(CModule*& module) {
  CModuleInternal* found = m_poDCDInternal != nullptr ? m_poDCDInternal->GetFirstModule() : nullptr;
  if (found == nullptr) return false;
  module = found->GetView();
  return true;
}

bool CDCD::GetNextModule(CModule*& module, const CModule* previous) {
  if (m_poDCDInternal == nullptr) return false;
  CModuleInternal* found =
      m_poDCDInternal->GetNextModule(previous != nullptr ? previous->GetInternal() : nullptr);
  if (found == nullptr) return false;
  module = found->GetView();
  return true;
}

bool CDCD::GetInterfaceByName(CInterface*& interface, const char* name) const {
  if (m_poDCDInternal == nullptr || name == nullptr) return false;
  CInterfaceInternal* found = m_poDCDInternal->FindGlobalInterface(name);
  if (found == nullptr) return false;
  interface = found->GetView();
  return true;
}

void CDCD::PrintHeader(const CDCD* dcd) {
  CDCDInternal* root = dcd != nullptr ? dcd->m_poDCDInternal : nullptr;
  // Indexed by the GDI version, so the order must follow eGDI42 to eGDI45: index 2 prints
  // (GDI4.4). A missing root gives -1 and the unknown text.
  static const char* const kVersionTags[] = {"(GDI4.2)\n", "(GDI4.3)\n", "(GDI4.4)\n", "(GDI4.5)\n"};
  const int32_t index = root != nullptr ? root->GetGDIVersion() : -1;
  std::printf("DCD header information %s",
              index >= eGDI42 && index <= eGDI45 ? kVersionTags[index] : "(GDI unknown version)\n");
  PrintVersionLine(" GDIVersion", root != nullptr ? root->GetHeaderGDIVersion() : 0);
  PrintVersionLine(" DCDVersion", root != nullptr ? root->GetHeaderDCDVersion() : 0);
  PrintVersionLine(" Driver    ", root != nullptr ? root->GetDriverVersion() : 0);
  PrintVersionLine(" Device    ", root != nullptr ? root->GetDeviceVersion() : 0);
  std::printf(" DriverName : %s\n", root != nullptr ? root->GetDriverName().c_str() : "");
  std::printf(" Factory    : %s\n", root != nullptr ? root->GetFactory().c_str() : "");
  if (root == nullptr) return;
  // The DIT files are kept by language, in ascending order.
  for (const auto& [language, file] : root->GetDITInternal().GetDITFiles()) {
    std::printf(" DIT [%s]   : %s\n", language.c_str(), file.c_str());
  }
  const std::vector<std::string>& companions = root->GetCompanions();
  for (size_t i = 0; i < companions.size(); ++i) {
    // Only the first companion gets the label: A and B print as " Companions : A" and then ", B".
    std::printf(i == 0 ? " Companions : %s\n" : ", %s\n", companions[i].c_str());
  }
}

}  // namespace DCDParser
