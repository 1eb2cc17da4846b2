// The root of one parse of a DCD file: the parse status of that parse, the
// top-level tables, the identifier and function-ID registries, the base
// types and constants, the grammar's working stacks, the information of the
// "Header" constant with the DIT list and the companions, and the semantic
// pass that runs after the grammar.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "DCD_ParserClasses_src/DITList.h"
#include "DCD_ParserClasses_src/DataTypes.h"
#include "DCD_ParserClasses_src/Declarations.h"
#include "DCD_ParserClasses_src/FlatSets.h"
#include "DCD_ParserClasses_src/Instance.h"
#include "DCD_ParserClasses_src/Interface.h"
#include "DCD_ParserClasses_src/ModelRegistry.h"
#include "DCD_ParserClasses_src/Module.h"
#include "DCD_ParserClasses_src/Operation.h"
#include "DCD_ParserClasses_src/ParseStatus.h"

namespace DCDParser {

// Kinds of the identifier table.
enum EIdentifierKind : int32_t {
  eIdentDataType = 0,
  eIdentConstant = 1,
  eIdentInterface = 2,
  eIdentOperation = 4,
  eIdentModule = 5,
};

// GDI version index.
enum EGDIVersion : int32_t {
  eGDIUnknown = -1,
  eGDI42 = 0,
  eGDI43 = 1,
  eGDI44 = 2,
  eGDI45 = 3,
};

// Packed version: major, minor, revision from the top byte down, low byte 0.
constexpr uint32_t PackVersion(uint32_t major, uint32_t minor, uint32_t revision) {
  return ((major & 0xFFu) << 24) | ((minor & 0xFFu) << 16) | ((revision & 0xFFu) << 8);
}
// A version written as a floating-point number: 2.05 is 2.5.0.0.
uint32_t PackFloatVersion(double version);

// A working stack of the grammar: objects being built or referenced, the
// most recent on top. It holds no references.
template <class T>
class CObjectStack {
 public:
  void push(T object) { m_oItems.push_back(object); }
  void pop() { m_oItems.pop_back(); }
  T& top() { return m_oItems.back(); }
  bool empty() const { return m_oItems.empty(); }
  size_t size() const { return m_oItems.size(); }
  // From the bottom (0) to the top (size() - 1).
  T& operator[](size_t index) { return m_oItems[index]; }
  void clear() { m_oItems.clear(); }

 private:
  std::vector<T> m_oItems;
};

// Value memory that the instances of one model may hold at once. No device
// description comes near it; a few bytes of text declaring or copying huge
// arrays must not take the machine's memory.
inline constexpr uint64_t kDCDValueMemoryLimit = 128ull << 20;

class CDCDInternal : public CParseStatusInternal {
 public:
  // Null functions select the C heap defaults.
  CDCDInternal(TDCDAllocate allocate, TDCDRelease release, TDCDReallocate reallocate, uint8_t checkVersion,
               int16_t packing);
  ~CDCDInternal() override;

  // The GDI version the parse starts from (from GDI_DCD_VER when the macro
  // is defined, else the assumed one).
  void SetGDIVersion(int32_t index, bool fromVersionMacro = false);
  int32_t GetGDIVersion() const { return m_lGDIVersion; }
  // The version that decides the size of interface references.
  int32_t GetInterfaceRefLayoutVersion() const { return m_lLayoutGDIVersion; }
  // The folder of the DCD file: up to and including the last backslash,
  // else the last slash, else empty.
  void SetBaseFolder(const char* dcdPath);
  uint8_t GetCheckVersion() const { return m_ucCheckVersion; }

  bool DeclareBaseTypes();
  bool DeclareBaseConstants();

  bool IsIdentifierFree(std::string_view name);
  bool RegisterIdentifier(std::string_view name, EIdentifierKind kind);
  bool IsIdentifierRegistered(std::string_view name) const { return m_oIdentifiers.Contains(name); }

  bool AddDataType(CDataTypeInternal* type);
  bool AddConstant(CInstanceInternal* constant);
  CDataTypeInternal* FindDataType(const std::string& name) const;
  CInstanceInternal* FindConstant(const std::string& name) const;

  // Top-level interfaces, operations and forward declarations, and all
  // modules. A refused object stays with the caller; a stored forward
  // declaration is taken over.
  bool AddGlobalInterface(CInterfaceInternal* interface);
  bool AddGlobalOperation(COperationInternal* operation);
  bool AddModule(CModuleInternal* module);
  bool AddPredefinedModule(CModuleInternal* module);
  bool AddForwardDecl(CForwardDecl* declaration);
  CModuleInternal* FindModule(uint32_t id) const;
  CInterfaceInternal* FindGlobalInterface(const std::string& name) const;
  COperationInternal* FindGlobalOperation(const std::string& name) const;
  bool IsInterfaceDeclared(const std::string& name);
  CModuleInternal* GetFirstModule();
  CModuleInternal* GetNextModule(const CModuleInternal* previous);
  const TModelMap<uint32_t, CRefPtr<CModuleInternal>>& GetModules() const { return m_oModules; }
  const TModelMap<uint32_t, CRefPtr<CInterfaceInternal>>& GetGlobalInterfaces() const {
    return m_oInterfaces;
  }
  const TModelMap<uint32_t, CRefPtr<COperationInternal>>& GetGlobalOperations() const {
    return m_oOperations;
  }

  // After the grammar: 0 success, -1 failure.
  int32_t SemanticPass();

  // Enters a function ID into the used-ID set; "ID is already used." for an
  // ID given twice.
  bool RegisterFunctionID(uint32_t id);
  bool IsFunctionIDUsed(uint32_t id) const { return m_oUsedIDs.Contains(id); }

  // Reads the "Header" constant into the header members and the DIT list.
  bool ReadHeader();

  uint32_t GetHeaderGDIVersion() const { return m_ulGDIVersion; }
  uint32_t GetHeaderDCDVersion() const { return m_ulDCDVersion; }
  uint32_t GetDriverVersion() const { return m_ulDriverVersion; }
  uint32_t GetDeviceVersion() const { return m_ulDeviceVersion; }
  const std::string& GetDriverName() const { return m_oDriverName; }
  const std::string& GetFactory() const { return m_oFactory; }
  CDITInternal& GetDITInternal() { return m_oDITInternal; }
  const std::vector<std::string>& GetCompanions() const { return m_oCompanions; }
  size_t GetCompanionCount() const { return m_oCompanions.size(); }

  TDCDAllocate GetAllocate() const { return m_pfnAllocate; }
  TDCDRelease GetRelease() const { return m_pfnRelease; }
  TDCDReallocate GetReallocate() const { return m_pfnReallocate; }

  // Every live data type and every instance owning value memory, so that
  // layouts and values can follow a change of the interface-reference size.
  // While the root goes, nothing is laid out again: its objects leave the
  // registries with them.
  void RegisterDataType(CDataTypeInternal* type) { m_oAllDataTypes.Insert(type); }
  void UnregisterDataType(CDataTypeInternal* type) {
    if (!m_bClosing) m_oAllDataTypes.Erase(type);
  }
  void RegisterValueOwner(CInstanceInternal* instance) { m_oValueOwners.Insert(instance); }
  void UnregisterValueOwner(CInstanceInternal* instance) {
    if (!m_bClosing) m_oValueOwners.Erase(instance);
  }
  // Value memory taken and given back by the instances; false (nothing
  // taken) when the model would hold more than kDCDValueMemoryLimit bytes.
  bool ReserveValueMemory(uint64_t bytes);
  void ReleaseValueMemory(uint64_t bytes) { m_ullValueBytes -= bytes; }

  // Instance objects made on this root: values, and the targets that
  // initialisers fill; tests read it to see that a parse makes no object
  // per array element it does not name.
  void CountInstance() { ++m_ullInstancesMade; }
  uint64_t GetInstancesMade() const { return m_ullInstancesMade; }

  // The arena that the objects of this model's parse take their memory
  // from (see CModelArena::CScope).
  CModelArena* GetArena() const { return m_oArena.Get(); }

  // The files that the preprocessor read (kept, not consulted).
  void AddPreprocessedFile(const std::string& name) { m_oPreprocessedFiles.insert(name); }

  // Grammar working state.
  CObjectStack<CDataTypeInternal*> m_oDataTypeStack;
  CObjectStack<CDataTypeInternal*> m_oDataTypeStackForSequence;
  CObjectStack<CDeclarator*> m_oDeclaratorStack;
  CObjectStack<CInstanceInternal*> m_oInstanceStack;
  CObjectStack<CInstanceInternal*> m_oConstIdentifierStack;
  CObjectStack<CElementInternal*> m_oElementStack;
  CObjectStack<CUnionElementInternal*> m_oUnionElementStack;
  CObjectStack<CInterfaceInternal*> m_oInterfaceStack;
  CObjectStack<CModuleInternal*> m_oModuleStack;
  CObjectStack<COperationInternal*> m_oOperationStack;
  CObjectStack<CIBlockInternal*> m_oIBlockStack;
  CObjectStack<CIBlockInternal*> m_oIBlockStackForInitializer;
  std::vector<uint16_t> m_oDITList;  // text IDs of one text reference being collected
  uint8_t m_ucIREFPossible = 0;
  uint8_t m_ucTypedef = 0;
  uint8_t m_ucSwitchType = 0;
  uint8_t m_ucNested = 0;
  int32_t m_lValiditySelector = eValidityNone;
  int32_t m_eInstanceDecl = eDeclNone;

  // Steps of the semantic pass.
  bool ResolveBaseInterfaces();
  bool CheckForwardDecl();
  bool GetDCDVersion();
  bool DeclarePredefinedModules();
  bool ResolveInternalModules();
  bool CreateObjectStructures();
  void CheckGDIVersionConflict();

 protected:
  // Lays out interface references, the types holding them and the values
  // of those types for the given GDI version index.
  void ApplyInterfaceRefLayout(int32_t index);

 private:
  void ClearGrammarStacks();

  bool ReadDeviceVersion(const CDataTypeStructInternal* header, const uint8_t* value);
  bool ReadDriverName(const CDataTypeStructInternal* header, const uint8_t* value);
  bool ReadDriverVersion(const CDataTypeStructInternal* header, const uint8_t* value);
  bool ReadFactory(const CDataTypeStructInternal* header, const uint8_t* value);
  bool ReadDITList(const CDataTypeStructInternal* header, const uint8_t* value);
  bool ReadCompanions(const CDataTypeStructInternal* header, const uint8_t* value);
  bool ReadGDIVersion(const CDataTypeStructInternal* header, const uint8_t* value);
  bool ReadDCDVersion(const CDataTypeStructInternal* header, const uint8_t* value);

  // The memory of the model's objects, given up after everything else.
  CModelArenaOwner m_oArena;
  // Registries and the value memory count first: they outlive every object
  // that unregisters itself.
  std::atomic<uint64_t> m_ullValueBytes{0};
  CModelRegistry<CDataTypeInternal, &CDataTypeInternal::m_oRegistryLinks> m_oAllDataTypes;
  CModelRegistry<CInstanceInternal, &CInstanceInternal::m_oRegistryLinks> m_oValueOwners;
  bool m_bClosing = false;  // the root's destructor runs

  TDCDAllocate m_pfnAllocate;
  TDCDRelease m_pfnRelease;
  TDCDReallocate m_pfnReallocate;
  uint8_t m_ucCheckVersion;

  int32_t m_lGDIVersion = eGDIUnknown;
  int32_t m_lStartGDIVersion = eGDIUnknown;  // as set before the grammar
  bool m_bVersionFromMacro = false;
  int32_t m_lLayoutGDIVersion = eGDIUnknown;

  TModelMap<std::string, CRefPtr<CDataTypeInternal>> m_oDataTypes;
  TModelMap<std::string, CRefPtr<CInstanceInternal>> m_oConstants;
  TModelMap<uint32_t, CRefPtr<COperationInternal>> m_oOperations;
  TModelMap<uint32_t, CRefPtr<CInterfaceInternal>> m_oInterfaces;
  TModelMap<uint32_t, CRefPtr<CModuleInternal>> m_oModules;
  std::map<std::string, std::unique_ptr<CForwardDecl>> m_oForwardDecls;
  bool m_bHasForwardDecls = false;
  // Asked for nearly every name the DCD declares, never walked.
  CFlatNameSet m_oIdentifiers;
  CFlatIDSet m_oUsedIDs;
  std::set<std::string> m_oPreprocessedFiles;
  CModuleInternal* m_poModuleCursor = nullptr;
  uint64_t m_ullInstancesMade = 0;

  CDITInternal m_oDITInternal;
  std::vector<std::string> m_oCompanions;
  uint32_t m_ulGDIVersion = 0;
  uint32_t m_ulDCDVersion = 0;
  uint32_t m_ulDriverVersion = 0;
  uint32_t m_ulDeviceVersion = 0;
  std::string m_oDriverName;
  std::string m_oFactory;
};

}  // namespace DCDParser
