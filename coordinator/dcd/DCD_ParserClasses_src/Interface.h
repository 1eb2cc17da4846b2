// Interfaces of a parsed DCD (to the engine: the type of a device
// function): attributes and parameters, create parameters, operations,
// forward operation declarations and base interfaces, whose members an
// interface inherits after the merge.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DCD_APIClasses_src/DCDObjectViews.h"
#include "DCD_ParserClasses_src/Declarations.h"
#include "DCD_ParserClasses_src/Instance.h"
#include "DCD_ParserClasses_src/Operation.h"

namespace DCDParser {

class CInterfaceInternal : public CIFuncBlockInternal {
 public:
  CInterfaceInternal(CDCDInternal* root, std::string name, uint8_t isAbstract);
  ~CInterfaceInternal() override;

  CInterface* GetView() { return &m_oView; }
  uint8_t IsAbstract() const { return m_ucAbstract; }

  bool AddAttParam(CInstanceInternal* attParam);
  bool AddCreateParam(CInstanceInternal* createParam);
  bool AddOperation(COperationInternal* operation);
  // Takes the declaration when it is stored.
  bool AddForwardOperationDecl(CForwardDecl* declaration);
  bool AddBaseInterfaceName(const std::string& name);
  bool AddBaseInterface(CInterfaceInternal* base);
  // The area of every own create parameter, attribute and parameter.
  bool SetDITAreaOfMembers(uint32_t area);

  bool ResolveForwardOperationDecl(COperationInternal* operation);

  COperationInternal* GetOperationByName(const std::string& name) const;
  COperationInternal* GetOwnOperationByName(const std::string& name) const;
  COperationInternal* GetOperationByID(uint32_t id) const;
  COperationInternal* GetFirstOperation();
  COperationInternal* GetNextOperation(const COperationInternal* previous);
  CAttParamInternal* GetAttParamByName(const std::string& name) const;
  CAttParamInternal* GetAttParamByID(uint32_t number) const;
  CAttParamInternal* GetFirstAttParam();
  CAttParamInternal* GetNextAttParam(const CAttParamInternal* previous);
  CForwardDecl* GetForwardOperationDecl(const std::string& name) const;
  std::vector<std::string> GetBaseInterfaceNames() const { return m_oBaseInterfaceNames; }
  const std::vector<CInterfaceInternal*>& GetBaseInterfaces() const { return m_oBaseInterfaces; }
  CInstanceInternal* GetCreateParamInstance() const;
  CDataTypeStructInternal* GetCreateParamStructType() const { return m_poCreateParamStructType.Get(); }
  const TModelMap<uint32_t, CRefPtr<COperationInternal>>& GetOwnOperations() const { return m_oOperations; }
  const TModelVector<COperationInternal*>& GetInheritedOperations() const { return m_oInheritedOperations; }
  const TModelVector<CInstanceInternal*>& GetInheritedCreateParams() const {
    return m_oInheritedCreateParams;
  }
  size_t GetOwnCreateParamCount() const { return m_oCreateParams.size(); }

  // Resolves the base-interface names against the visible interfaces, once
  // (an interface can be held by more than one module). moduleName names
  // the module in the message, null at the top level.
  bool ResolveBaseInterfaceNames(const std::map<std::string, CInterfaceInternal*>& visible,
                                 const std::string* moduleName);
  bool MergeBaseInterfaces();
  bool CheckForwardDecl();
  bool CreateObjectStructures();

 private:
  // Walks the bases, deepest first; false when an interface is reached
  // again through its own bases.
  bool CollectFromBases(std::vector<const CInterfaceInternal*>& path,
                        const std::function<void(const CInterfaceInternal*)>& visit) const;
  std::vector<COperationInternal*> OperationSequence() const;
  std::vector<CAttParamInternal*> AttParamSequence() const;

  COperationInternal* m_poOperationCursor = nullptr;
  CAttParamInternal* m_poAttParamCursor = nullptr;
  CInterface m_oView{this};
  uint8_t m_ucAbstract;
  TModelVector<CInstanceInternal*> m_oInheritedCreateParams;
  TModelVector<CRefPtr<CAttParamInternal>> m_oInheritedAttParams;
  TModelVector<COperationInternal*> m_oInheritedOperations;
  TModelVector<CRefPtr<CInstanceInternal>> m_oCreateParams;
  TModelVector<CRefPtr<CAttParamInternal>> m_oAttParams;
  TModelMap<uint32_t, CRefPtr<COperationInternal>> m_oOperations;
  std::map<std::string, std::unique_ptr<CForwardDecl>> m_oForwardOperationDecls;
  std::vector<std::string> m_oBaseInterfaceNames;
  std::vector<CInterfaceInternal*> m_oBaseInterfaces;
  CRefPtr<CDataTypeStructInternal> m_poCreateParamStructType;
  CRefPtr<CInstanceInternal> m_poCreateParamStruct;
  bool m_bBasesResolved = false;
  bool m_bMerged = false;
  bool m_bObjectStructuresCreated = false;
};

}  // namespace DCDParser
