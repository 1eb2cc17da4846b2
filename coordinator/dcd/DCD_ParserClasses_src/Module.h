// Modules of a parsed DCD: named scopes of data types, constants, nested
// modules, module-level operations, interfaces, forward interface
// declarations and initiate parameters.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DCD_APIClasses_src/DCDObjectViews.h"
#include "DCD_ParserClasses_src/DataTypes.h"
#include "DCD_ParserClasses_src/Declarations.h"
#include "DCD_ParserClasses_src/Instance.h"
#include "DCD_ParserClasses_src/Interface.h"
#include "DCD_ParserClasses_src/Operation.h"

namespace DCDParser {

class CModuleInternal : public CIFuncBlockInternal {
 public:
  CModuleInternal(CDCDInternal* root, std::string name);
  ~CModuleInternal() override;

  CModule* GetView() { return &m_oView; }

  // Every add refuses a null object or an empty name, reports a duplicate
  // within the module, then tests the name against the top-level
  // identifiers. A refused object stays with the caller.
  bool AddDataType(CDataTypeInternal* type);
  bool AddConstant(CInstanceInternal* constant);
  bool AddModule(CModuleInternal* module);
  bool AddOperation(COperationInternal* operation);
  bool AddPredefinedOperation(COperationInternal* operation);
  bool AddInterface(CInterfaceInternal* interface);
  bool AddPredefinedInterface(CInterfaceInternal* interface);
  // Takes the declaration when it is stored.
  bool AddForwardInterfaceDecl(CForwardDecl* declaration);
  bool AddInitiateParam(CInstanceInternal* parameter);

  CDataTypeInternal* GetDataType(const std::string& name) const;
  CInstanceInternal* GetConstant(const std::string& name) const;
  CInterfaceInternal* GetInterfaceByID(uint32_t id) const;
  CInterfaceInternal* GetInterfaceByName(const char* name) const;
  CInterfaceInternal* GetFirstInterface();
  CInterfaceInternal* GetNextInterface(const CInterfaceInternal* previous);
  CForwardDecl* GetForwardInterfaceDecl(const std::string& name) const;
  bool IsInterfaceName(const std::string& name) const;
  CInstanceInternal* GetInitiateParamInstance() const;
  CDataTypeStructInternal* GetInitiateParamStructType() const { return m_poInitiateParamStructType.Get(); }
  const TModelVector<CRefPtr<CInitiateParamInternal>>& GetInitiateParams() const { return m_oInitiateParams; }
  const TModelMap<uint32_t, CRefPtr<CInterfaceInternal>>& GetInterfaces() const { return m_oInterfaces; }
  const TModelMap<uint32_t, CRefPtr<COperationInternal>>& GetOperations() const { return m_oOperations; }
  const TModelMap<uint32_t, CRefPtr<CModuleInternal>>& GetSubModules() const { return m_oSubModules; }
  CModuleInternal* GetBaseModule() const { return m_poBaseModuleInternal; }

  // Passes of the semantic pass.
  bool ResolveForwardInterfaceDecl(CInterfaceInternal* interface);
  // Every interface of this module and of the nested ones that declared
  // the operation forward (with the same virtual flag) takes it.
  void ResolveForwardOperationDecls(COperationInternal* operation);
  bool AddDCD42InitiateParam(const COperationInternal* ioFunction);
  bool ResolveInternalModules(std::map<uint32_t, CModuleInternal*>& all);
  void ReleaseSubModules();
  bool ResolveBaseInterfaces(std::map<std::string, CInterfaceInternal*> visible);
  bool MergeBaseInterfaces();
  bool CheckForwardDecl();
  bool CreateObjectStructures();

 private:
  bool AddOperationInternal(COperationInternal* operation, bool checkIdentifier);
  bool AddInterfaceInternal(CInterfaceInternal* interface, bool checkIdentifier);
  bool TryAddInitiateParam(CInstanceInternal* parameter);

  CInterfaceInternal* m_poInterfaceCursor = nullptr;
  CModule m_oView{this};
  TModelMap<std::string, CRefPtr<CDataTypeInternal>> m_oDataTypes;
  TModelMap<std::string, CRefPtr<CInstanceInternal>> m_oConstants;
  TModelMap<uint32_t, CRefPtr<COperationInternal>> m_oOperations;
  TModelMap<uint32_t, CRefPtr<CInterfaceInternal>> m_oInterfaces;
  TModelMap<uint32_t, CRefPtr<CModuleInternal>> m_oSubModules;
  TModelVector<CRefPtr<CInitiateParamInternal>> m_oInitiateParams;
  std::map<std::string, std::unique_ptr<CForwardDecl>> m_oForwardInterfaceDecls;
  CRefPtr<CDataTypeStructInternal> m_poInitiateParamStructType;
  CRefPtr<CInstanceInternal> m_poInitiateParamStruct;
  CModuleInternal* m_poBaseModuleInternal = nullptr;
  bool m_bObjectStructuresCreated = false;
};

}  // namespace DCDParser
