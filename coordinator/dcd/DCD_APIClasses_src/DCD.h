// The root of one parsed DCD file as the coordinator sees it: the parse
// entry and the getters of modules, top-level interfaces, the DIT list and
// the header information. A CDCD owns the object model of its last parse;
// every view it hands out stays valid until the next Parse on it or its
// destruction.
#pragma once

#include <cstdint>

#include "DCD_APIClasses_src/DCDObjectViews.h"
#include "DCD_ParserClasses_src/Instance.h"
#include "DCD_ParserClasses_src/ParseStatus.h"

namespace DCDParser {

class CDCDInternal;

class CDCD {
 public:
  CDCD() = default;
  ~CDCD();
  CDCD(const CDCD&) = delete;
  CDCD& operator=(const CDCD&) = delete;

  // Parses the file into a new object model (the previous one is deleted
  // first). Parses of all CDCD objects in the process run one at a time.
  // The memory functions serve the value buffers of the model's instances;
  // null selects the C heap. Null only when no parse root can be made.
  CParseStatus* Parse(const char* path, uint8_t checkVersion, TDCDAllocate allocate = nullptr,
                      TDCDRelease release = nullptr, TDCDReallocate reallocate = nullptr);

  // -1 before the first parse; else 0 GDI 4.2, 1 4.3, 2 4.4, 3 4.5, or -1.
  int32_t GetGDIVersion() const;
  // The GDI version of the "Header" constant, packed (major in the top
  // byte, then minor, then revision); 0 before the first parse.
  uint32_t GetHeaderGDIVersion() const;
  // The driver the "Header" constant names ("" when it names none, and
  // before the first parse).
  const char* GetDriverName() const;
  bool GetDIT(CDIT*& dit) const;
  bool GetModuleByID(CModule*& module, uint32_t id) const;
  // Modules in ascending ID order.
  bool GetFirstModule(CModule*& module);
  bool GetNextModule(CModule*& module, const CModule* previous);
  // Interfaces declared outside every module.
  bool GetInterfaceByName(CInterface*& interface, const char* name) const;

  // Writes the header block (versions, driver name, factory, DIT files and
  // companions) to standard output; zeros and empty texts without a parse.
  static void PrintHeader(const CDCD* dcd);

  CDCDInternal* GetInternal() const { return m_poDCDInternal; }

 private:
  CDCDInternal* m_poDCDInternal = nullptr;
};

}  // namespace DCDParser
