// Helpers of the skeleton's tests: a scratch log directory for the
// adapter's debug channels and a minimal DCD object.
#pragma once

#include <string>
#include <vector>

#include "CTCtrl.h"
#include "DCDObject.h"

// A fresh directory for debug channels (GDI_LOG_DIR) while it lives.
class ScopedLogDir {
 public:
  ScopedLogDir();
  ~ScopedLogDir();
  const std::string& Path() const { return m_Path; }
  // Lines of "<name>.log"; a line may hold line breaks of its own text, so
  // the whole file is also available.
  std::string ReadFile(const std::string& name) const;
  std::vector<std::string> ReadLines(const std::string& name) const;

 private:
  std::string m_Path;
  std::string m_Previous;
  bool m_HadPrevious = false;
};

// Opens the skeleton's debug channel under a name for the life of a test.
class ScopedDebugChannel {
 public:
  explicit ScopedDebugChannel(const char* name);
  ~ScopedDebugChannel();
};

class TestDCDObject : public CDCDObject {
 public:
  using CDCDObject::CDCDObject;
  int16_t RunStep(CCommTask*, EXE_ERROR*) override { return m_StepResult; }
  void SetHandles(uint32_t vd, uint32_t func) {
    m_VDHandle = vd;
    m_FuncHandle = func;
  }
  int16_t m_StepResult = 0;
};
