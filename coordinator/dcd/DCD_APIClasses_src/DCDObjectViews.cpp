#include "DCDObjectViews.h"

#include "DCD_ParserClasses_src/DataTypes.h"
#include "DCD_ParserClasses_src/Instance.h"

namespace DCDParser {

uint32_t CDataType::GetSize() const {
  return m_poDataTypeInternal->GetSize();
}

CAttParam::CAttParam(CAttParamInternal* internal) : CInstance(internal) {}

CAttParamInternal* CAttParam::GetAttParamInternal() const {
  return static_cast<CAttParamInternal*>(m_poInstanceInternal);
}

}  // namespace DCDParser
