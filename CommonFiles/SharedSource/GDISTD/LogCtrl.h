// The skeleton's protocol log: call, phase and DCD-object lines on the
// adapter's debug channel and, when the buffer is on, in a ring of entries.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "GDIMutex.h"
#include "GDITypes.h"

class CCommTask;
class CDCDObject;
class CVD;

const char* GetLogOpStateName(int32_t opState);
const char* GetDCDObjectTypeName(int32_t kind, bool readOnly);
const char* GetVDPhaseName(int32_t phase);

class CLogControl {
 public:
  static constexpr uint32_t kRingSize = 1024;

  struct Entry {
    int32_t kind = 0;
    int32_t severity = 0;
    int32_t callKind = Placeholder_Call;
    int32_t opState = 6;
    std::string line;
    std::string identifier;
    uint32_t sequence = 0;
  };

  CLogControl(bool buffer, const char* name);
  virtual ~CLogControl();
#if GDI_GEN43
  // The four operations a driver's log class supplies.
  virtual int32_t HookA(int32_t a, int32_t b, int32_t c) = 0;
  virtual int32_t HookB(int32_t a, int32_t b) = 0;
  virtual int32_t HookC(int32_t a, int32_t b, int32_t c) = 0;
  virtual int32_t HookD(int32_t a, int32_t b, int32_t c) = 0;
#endif

  int16_t LogGlobal(CCommTask* task, int32_t opState, const char* text);
  int16_t LogGDIPhase(CDCDObject* object, CCommTask* task, int32_t opState, const char* text, CVD* vd);
  int16_t LogDCDObject(CDCDObject* object, CCommTask* task, int32_t opState, const char* text);
  int16_t WriteEntry(uint32_t identifier, const std::string& serial, const std::string& name, int32_t kind,
                     int32_t callKind, int32_t opState, const char* text, CCommTask* task);

  void SetLevel(int32_t level) { m_Level = level; }
  // Starts the log anew: counters and buffered entries are dropped.
  void Restart();
  int32_t GetLevel() const { return m_Level; }
  void SetBuffer(bool on) { m_bBuffer = on; }
  bool GetBuffer() const { return m_bBuffer; }
  bool IsOverflow() const { return m_bOverflow; }
  uint32_t GetEntryCount() const { return m_Counter; }
  const Entry& GetEntry(uint32_t index) const { return m_Ring[index % kRingSize]; }
  const std::string& GetLogName() const { return m_LogName; }

 private:
  uint32_t m_LastId = 0;
  std::string m_LastSerial;
  std::string m_LastName;
  // Read without the lock by every entry point, to tell whether it writes.
  std::atomic<int32_t> m_Level{0};
  std::string m_LogName;
  uint32_t m_WriteIndex = 0;
  uint32_t m_ReadIndex = 0;
  uint32_t m_Counter = 0;
  bool m_bOverflow = false;
  bool m_bBuffer;
  std::vector<Entry> m_Ring;
  // Taken by every call of every entry point, and only by the driver's own
  // threads: an in-process lock.
  CGDILocalMutex m_Mutex;
};

// The skeleton's log class; the four operations are there for a driver to
// override.
class CSTDLogControl : public CLogControl {
 public:
  using CLogControl::CLogControl;
#if GDI_GEN43
  int32_t HookA(int32_t, int32_t, int32_t) override { return -1; }
  int32_t HookB(int32_t, int32_t) override { return -1; }
  int32_t HookC(int32_t, int32_t, int32_t) override { return -1; }
  int32_t HookD(int32_t, int32_t, int32_t) override { return -1; }
#else
  virtual int32_t HookA(int32_t) { return -1; }
  virtual int32_t HookB() { return -1; }
  virtual int32_t HookC(int32_t) { return -1; }
  virtual int32_t HookD(int32_t) { return -1; }
#endif
};

// The driver's "StdLog".
CSTDLogControl& GetStdLog();

inline int32_t EndStateOf(int16_t result) {
  return result == 0 ? EndOk : result == 1 ? EndBusy : result == 2 ? EndPart : EndError;
}

// Begin line at construction, End line (state from the caller's result) at
// destruction; silent unless enabled.
class CLogControlGlobal {
 public:
  CLogControlGlobal(CLogControl& log, CCommTask* task, bool enabled, const char* beginText,
                    const char* endText, int16_t* result);
  virtual ~CLogControlGlobal();

 private:
  CLogControl& m_Log;
  CCommTask* m_pTask;
  bool m_bEnabled;
  const char* m_EndText;
  int16_t* m_pResult;
};

class CLogControlDCDObject {
 public:
  CLogControlDCDObject(CLogControl& log, CCommTask* task, bool enabled, CDCDObject* object, const char* text,
                       int16_t* result);
  virtual ~CLogControlDCDObject();

 private:
  CLogControl& m_Log;
  CCommTask* m_pTask;
  bool m_bEnabled;
  CDCDObject* m_pObject;
  const char* m_Text;
  int16_t* m_pResult;
};

class CLogControlGDIPhase {
 public:
  CLogControlGDIPhase(CLogControl& log, CCommTask* task, bool enabled, CDCDObject* object, CVD* vd,
                      const char* beginText, const char* endText, int16_t* result);
  virtual ~CLogControlGDIPhase();

 private:
  CLogControl& m_Log;
  CCommTask* m_pTask;
  bool m_bEnabled;
  CDCDObject* m_pObject;
  CVD* m_pVD;
  const char* m_EndText;
  int16_t* m_pResult;
};
