// Operations of a parsed DCD: parameters by direction, the generated input
// and output structures, the base operations an operation redefines, and
// the check of a redefinition against its base operation.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "DCD_APIClasses_src/DCDObjectViews.h"
#include "DCD_ParserClasses_src/DataTypes.h"
#include "DCD_ParserClasses_src/Declarations.h"
#include "DCD_ParserClasses_src/Instance.h"

namespace DCDParser {

class CInterfaceInternal;

// Builds a generated parameter structure: a struct type with one element
// per parameter (named and typed like it, linked to it) and an instance of
// it holding a copy of every parameter's value. What was made stays in the
// two outputs even when the build fails part-way.
bool BuildParameterStructure(CDCDInternal* root, const char* ownerClass, const char* instanceMember,
                             const char* typeName, const char* instanceName,
                             const std::vector<CInstanceInternal*>& parameters,
                             const std::function<CInstanceInternal*(CDataTypeStructInternal*)>& makeInstance,
                             CRefPtr<CDataTypeStructInternal>& type, CRefPtr<CInstanceInternal>& instance);

class COperationInternal : public CIFuncBlockInternal {
 public:
  COperationInternal(CDCDInternal* root, std::string name, uint8_t isVirtual);
  ~COperationInternal() override;

  COperation* GetView() { return &m_oView; }
  uint8_t IsVirtual() const { return m_ucVirtual; }

  // Takes an operation parameter (instance kind 7) with a direction.
  bool AddParameter(CInstanceInternal* parameter);
  bool SetParentOperationID(uint32_t id);
  bool HasParentOperationID(uint32_t id) const { return m_oParentOperationIDs.count(id) != 0; }
  // The area of every parameter's text block (false for an area above
  // 65535 when a parameter carries text references).
  bool SetDITAreaOfParameters(uint32_t area);

  COperationParamInternal* GetFirstInParam(bool setCursor);
  COperationParamInternal* GetNextInParam(const COperationParamInternal* previous);
  COperationParamInternal* GetFirstOutParam(bool setCursor);
  COperationParamInternal* GetNextOutParam(const COperationParamInternal* previous);
  const TModelVector<COperationParamInternal*>& GetInputParams() const { return m_oInputParams; }
  const TModelVector<COperationParamInternal*>& GetOutputParams() const { return m_oOutputParams; }
  size_t GetParameterCount() const {
    return m_oInParams.size() + m_oOutParams.size() + m_oInOutParams.size();
  }

  CInstanceInternal* GetInParamInstance() const;
  CInstanceInternal* GetOutParamInstance() const;
  CDataTypeStructInternal* GetInParamStructType() const { return m_poInParamStructType.Get(); }
  CDataTypeStructInternal* GetOutParamStructType() const { return m_poOutParamStructType.Get(); }

  bool CreateObjectStructures();

  // A redefinition must be virtual and match its base operation's input and
  // output parameters by position and type name.
  static bool CheckAgainstBaseOperation(const CInterfaceInternal* interface,
                                        const COperationInternal* operation, const COperationInternal* base);

 private:
  static COperationParamInternal* NextByPosition(const TModelVector<COperationParamInternal*>& list,
                                                 const COperationParamInternal* previous);

  COperationParamInternal* m_poInCursor = nullptr;
  COperationParamInternal* m_poOutCursor = nullptr;
  COperation m_oView{this};
  uint8_t m_ucVirtual;
  TModelSet<uint32_t> m_oParentOperationIDs;
  TModelVector<CRefPtr<COperationParamInternal>> m_oInParams;
  TModelVector<CRefPtr<COperationParamInternal>> m_oOutParams;
  TModelVector<CRefPtr<COperationParamInternal>> m_oInOutParams;
  TModelVector<COperationParamInternal*> m_oInputParams;
  TModelVector<COperationParamInternal*> m_oOutputParams;
  CRefPtr<CDataTypeStructInternal> m_poInParamStructType;
  CRefPtr<CInstanceInternal> m_poInParamStruct;
  CRefPtr<CDataTypeStructInternal> m_poOutParamStructType;
  CRefPtr<CInstanceInternal> m_poOutParamStruct;
  bool m_bObjectStructuresCreated = false;
};

}  // namespace DCDParser
