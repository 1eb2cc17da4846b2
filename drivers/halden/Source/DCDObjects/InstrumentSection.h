// The instrument's two mutexes for the whole of an operation.
#pragma once

#include <cstdint>
#include <optional>

#include "GDIMutex.h"
#include "GdiLog.h"

// "Reset-Protection-Mutex", then the API mutex, for the whole of an
// operation: the order _Reset takes them in, since these operations reset
// or ask for the cables under the API mutex.
class CInstrumentSection {
 public:
  CInstrumentSection(CGDIMutex& reset, CGDIMutex& api, const char* label, const char* apiText)
      : m_Reset(reset) {
    if (!m_Reset.IsTaken()) {
      m_Result = m_Reset.GetResult();
      HALDEN_LOG(HLOG_GENER, HLOG_ERROR, "%s : Didn't get Reset-Mutex (%d) : abort", label, m_Result);
      return;
    }
    m_Api.emplace(api);
    if (!m_Api->IsTaken()) {
      m_Result = m_Api->GetResult();
      HALDEN_LOG(HLOG_GENER, HLOG_ERROR, "%s : %s (%d) : abort", label, apiText, m_Result);
    }
  }
  // 0, or the code of the wait that failed.
  int16_t result() const { return m_Result; }

 private:
  CGDIMutexLock m_Reset;
  std::optional<CGDIMutexLock> m_Api;
  int16_t m_Result = 0;
};

