// VDCONNECTION: one connection to a virtual device of a loaded driver (a
// module of its DCD, or module 0, the control virtual device). It keeps the
// driver's VD handle and the module it was opened for.
#pragma once

#include <cstdint>

#include "GDIInstance.h"

class VDCONNECTION : public GDIINSTANCE {
 public:
  VDCONNECTION(const STRING& name, const STRING& instanceName, GDIDRIVER* driver);
  ~VDCONNECTION() override;

  uint32_t GetVDHandle() override { return m_VDHandle; }
  VDCONNECTION* GetVDObj() override { return this; }
  uint32_t GetVDId() override { return m_ModuleId; }
  uint32_t* GetVDHandlePtr() override { return &m_VDHandle; }

  uint32_t GetModuleId() const { return m_ModuleId; }
  void SetModuleId(uint32_t moduleId) { m_ModuleId = moduleId; }

 protected:
  uint32_t m_VDHandle = 0;
  uint32_t m_ModuleId = 0;
};
