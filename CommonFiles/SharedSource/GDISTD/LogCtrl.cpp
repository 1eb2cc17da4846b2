/*
 * Turns calls, phases and object steps into text lines, written to the adapter's debug channel
 * and, with the buffer on, kept in a ring. LogGlobal, LogGDIPhase and LogDCDObject take the log's
 * mutex, drop what the level filters out, put a name together and hand over to WriteEntry, which
 * takes the same mutex again, so it has to be one its holder can retake. The scope classes at the
 * end call these entry points twice: with Begin at construction, and at destruction with an end
 * state read from the caller's result variable.
 */
#include "LogCtrl.h"

#include <cinttypes>
#include <cstdio>

#include "CTCtrl.h"
#include "DCDObject.h"
#include "PA_API4.h"
#include "VD.h"

// Names are found by position, so the table has to keep the order of the call kinds, including the
// three entries that exist only with GDI_GEN43. A line without a task passes -1 and gets the
// fallback.
const char* GetCallKindName(int32_t kind) {
  static const char* const kNames[] = {
      "GDI_Attach",
      "GDI_Initiate",
      "GDI_Conclude",
      "GDI_CreateFuncObject",
      "GDI_DeleteFuncObject",
      "GDI_CreateCommObject",
      "GDI_DeleteCommObject",
      "GDI_Execute",
      "GDI_Read",
      "GDI_Write",
      "GDI_Cancel",
      "GDI_Abort",
      "GDI_Identify",
      "GDI_Status",
      "GDI_Accept",
      "GDI_InfoReport",
      "CreateOperation",
      "DeleteOperation",
#if GDI_GEN43
      "KillFunction",
      "KillCommObject",
      "KillOperation",
#endif
      "ClearAllObject",
      "IOComplete",
      "IOReport",
      "IODevice",
      "IOEvent",
      "Request ",
      "Response",
      "RequestASYNCAnswer",
      "ResponseASYNCAnswer",
      "LockVD",
      "UnLockVD",
      "LockDevice",
      "UnLockDevice",
      "LockConnection",
      "UnLockConnection",
  };
  if (kind < 0 || kind >= static_cast<int32_t>(sizeof(kNames) / sizeof(kNames[0]))) return "OpCode???";
  return kNames[kind];
}

// The bound 5 is the table's last index and has to grow with it; the default state of an Entry, 6,
// lies outside.
const char* GetLogOpStateName(int32_t opState) {
  static const char* const kNames[] = {"Begin", "EndOk", "EndBusy", "EndPart", "EndError", "Info"};
  if (opState < 0 || opState > 5) return "OpState???";
  return kNames[opState];
}

const char* GetDCDObjectTypeName(int32_t kind, bool readOnly) {
  switch (kind) {
    case DCD_VD:
      return "VD";
    case DCD_FO:
      return "FO";
    case DCD_CPA:
      return "CPA";
    case DCD_OPR:
      return "OPR";
    case DCD_PARAMETER:
      return readOnly ? "PRO" : "PRW";
    case DCD_ATTRIBUTE:
      return readOnly ? "ARO" : "ARW";
    default:
      return "DCDObjType???";
  }
}

// Each name, the fallback too, is 13 characters wide, so the text after a phase lines up.
const char* GetVDPhaseName(int32_t phase) {
  static const char* const kNames[] = {"-INITIALIZED-", "-PREPARATION-", "----CHECK----",
                                       "---WORKING---", "---REVISE----", "-EVALUATION--"};
  if (phase < 0 || phase > 5) return "???VDPhase???";
  return kNames[phase];
}

// The ring gets all its slots here even with the buffer off, so SetBuffer can switch recording on
// at any later time.
CLogControl::CLogControl(bool buffer, const char* name)
    : m_LastSerial("000"),
      m_LastName("???"),
      m_LogName(name ? name : ""),
      m_bBuffer(buffer),
      m_Ring(kRingSize),
      m_Mutex(2000, "LogControl") {}

CLogControl::~CLogControl() {
  m_Level = 0;
  m_WriteIndex = m_ReadIndex = m_Counter = 0;
  m_LastId = 0;
  m_LastSerial = "000";
  m_LastName = "???";
}

// The slots keep their old entries until new ones overwrite them; GetEntryCount tells how many
// belong to the new log. Level and buffer switch stay as they are.
void CLogControl::Restart() {
  CGDIMutexLock lock(m_Mutex);
  m_WriteIndex = m_ReadIndex = m_Counter = 0;
  m_bOverflow = false;
  m_LastId = 0;
  m_LastSerial = "000";
  m_LastName = "???";
}

int16_t CLogControl::LogGlobal(CCommTask* task, int32_t opState, const char* text) {
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return lock.GetResult();
  // With the buffer on the level filters nothing here: the entry is recorded even at level 0.
  if (m_Level < 1 && !m_bBuffer) return 0;
  return WriteEntry(0, "", "::", 1, task ? task->m_Kind : -1, opState, text, task);
}

int16_t CLogControl::LogGDIPhase(CDCDObject* object, CCommTask* task, int32_t opState, const char* text,
                                 CVD* vd) {
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return lock.GetResult();
  if (m_Level < 3 && !m_bBuffer) return 0;
  std::string name = "???";
  std::string serial;
  uint32_t id = 0;
  if (object) {
    name = object->GetName();
    if (vd) {
      name += "(";
      // The VD is named only when it is not the object itself: function object F1 on V1 in phase 3
      // gives "F1(V1 <---WORKING--->)", V1 itself gives "V1(<---WORKING--->)".
      if (static_cast<CDCDObject*>(vd) != object) {
        name += vd->GetName();
        name += " ";
      }
      name += "<";
      name += GetVDPhaseName(vd->GetPhase());
      name += ">)";
    }
    id = object->GetLogId();
    serial = object->GetSerialNumber();
  }
  return WriteEntry(id, serial, name, 3, task ? task->m_Kind : -1, opState, text, task);
}

int16_t CLogControl::LogDCDObject(CDCDObject* object, CCommTask* task, int32_t opState, const char* text) {
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return lock.GetResult();
  if (m_Level < 4 && !m_bBuffer) return 0;
  std::string name = "???";
  std::string serial;
  uint32_t id = 0;
  int32_t callKind = task ? task->m_Kind : -1;
  if (object) {
    name = object->GetName() + "(" + GetDCDObjectTypeName(object->GetKind(), object->IsReadOnly()) + ")";
    id = object->GetLogId();
    serial = object->GetSerialNumber();
    // An operation can be logged under a call that creates or deletes function objects; the line
    // then carries the operation's own call name.
    if (object->GetKind() == DCD_OPR) {
      if (callKind == GDI_CreateFuncObject_Call) callKind = CreateOperation_Call;
      if (callKind == GDI_DeleteFuncObject_Call) callKind = DeleteOperation_Call;
    }
  }
  return WriteEntry(id, serial, name, 4, callKind, opState, text, task);
}

int16_t CLogControl::WriteEntry(uint32_t identifier, const std::string& serial, const std::string& name,
                                int32_t kind, int32_t callKind, int32_t opState, const char* text,
                                CCommTask* task) {
  CGDIMutexLock lock(m_Mutex);
  if (m_Level < kind && !m_bBuffer) return 0;
  m_LastId = identifier;
  m_LastSerial = serial;
  m_LastName = name;

  char idText[64];
  std::snprintf(idText, sizeof(idText), "ID%03" PRIu32 ".SN", identifier);
  std::string line;
  if (kind == 1) {
    line = name + GetCallKindName(callKind);
  } else if (kind >= 2 && kind <= 5) {
    line = std::string(idText) + serial + "  " + name + "." + GetCallKindName(callKind);
  } else {
    line = GetCallKindName(callKind);
  }
  line += "  ";
  line += GetLogOpStateName(opState);
  if (text && *text) {
    std::string t(text);
    // Takes off at most two line end characters, enough for one "\r\n"; of three trailing "\n" one
    // stays in the quoted text.
    for (int i = 0; i < 2 && !t.empty() && (t.back() == '\r' || t.back() == '\n'); ++i) t.pop_back();
    line += " \"" + t + "\"";
  }
  if (opState == EndError && task) {
    char buf[64];
    std::snprintf(buf, sizeof(buf), "\n  => GDI-ERROR (%d)  ", task->GetCode());
    line += buf;
    line += task->GetErrorText();
  }
  auto& pa = GetPA();
  // At level 0 an entry can still go into the ring, but its line does not go to the debug channel.
  if (m_Level > 0 && pa.IsDebugOpen()) pa.os_writeDebug(pa.GetDebugHandle(), line.c_str());
  if (m_bBuffer) {
    ++m_Counter;
    // The ring keeps the oldest entries: once it has overflowed nothing more is stored, while
    // m_Counter goes on counting and may exceed kRingSize.
    if (!m_bOverflow) {
      Entry& e = m_Ring[m_WriteIndex];
      e.kind = kind;
      e.severity = (opState == EndError) ? 1 : 3;
      e.callKind = callKind;
      e.opState = opState;
      e.line = line;
      e.identifier = std::string(idText) + serial;
      e.sequence = m_Counter;
      m_WriteIndex = (m_WriteIndex + 1) % kRingSize;
    }
    // m_ReadIndex stays 0 in this class, so the indexes meet when entry 1024 has been stored and
    // m_WriteIndex wraps from 1023 to 0. From then on each further entry repeats the overflow
    // line, whatever the level, until Restart.
    if (m_WriteIndex == m_ReadIndex || m_bOverflow) {
      if (pa.IsDebugOpen()) {
        std::string overflow = std::string(idText) + serial + "  " + name + ".LogBuffer  OVERFLOW";
        pa.os_writeDebug(pa.GetDebugHandle(), overflow.c_str());
      }
      m_bOverflow = true;
      // Logging never fails the work it records: the overflow shows in the
      // flag and the line only.
      return 0;
    }
  }
  return 0;
}

// ---- scopes ----

CLogControlGlobal::CLogControlGlobal(CLogControl& log, CCommTask* task, bool enabled, const char* beginText,
                                     const char* endText, int16_t* result)
    : m_Log(log), m_pTask(task), m_bEnabled(enabled), m_EndText(endText), m_pResult(result) {
  if (m_bEnabled) {
    // The outcome of the Begin line replaces the caller's result, so a lock that could not be
    // taken shows up there. When disabled the result is left alone, and the caller has to
    // initialise it.
    int16_t r = m_Log.LogGlobal(m_pTask, Begin, beginText);
    if (m_pResult) *m_pResult = r;
  }
}

// Reads the result at scope exit, so that variable and the end text have to outlive this object. 0
// logs EndOk, 1 EndBusy, 2 EndPart and other values EndError; without a result pointer the end
// counts as 0.
CLogControlGlobal::~CLogControlGlobal() {
  if (m_bEnabled) m_Log.LogGlobal(m_pTask, EndStateOf(m_pResult ? *m_pResult : 0), m_EndText);
}

// The same text goes on both the Begin and the End line; it is kept as a pointer, not copied.
CLogControlDCDObject::CLogControlDCDObject(CLogControl& log, CCommTask* task, bool enabled,
                                           CDCDObject* object, const char* text, int16_t* result)
    : m_Log(log), m_pTask(task), m_bEnabled(enabled), m_pObject(object), m_Text(text), m_pResult(result) {
  if (m_bEnabled) {
    int16_t r = m_Log.LogDCDObject(m_pObject, m_pTask, Begin, m_Text);
    if (m_pResult) *m_pResult = r;
  }
}

CLogControlDCDObject::~CLogControlDCDObject() {
  if (m_bEnabled) m_Log.LogDCDObject(m_pObject, m_pTask, EndStateOf(m_pResult ? *m_pResult : 0), m_Text);
}

CLogControlGDIPhase::CLogControlGDIPhase(CLogControl& log, CCommTask* task, bool enabled, CDCDObject* object,
                                         CVD* vd, const char* beginText, const char* endText, int16_t* result)
    : m_Log(log),
      m_pTask(task),
      m_bEnabled(enabled),
      m_pObject(object),
      m_pVD(vd),
      m_EndText(endText),
      m_pResult(result) {
  if (m_bEnabled) {
    int16_t r = m_Log.LogGDIPhase(m_pObject, m_pTask, Begin, beginText, m_pVD);
    if (m_pResult) *m_pResult = r;
  }
}

// The VD's phase is read anew for this line, so Begin and End show different phases when the scope
// covered a change.
CLogControlGDIPhase::~CLogControlGDIPhase() {
  if (m_bEnabled)
    m_Log.LogGDIPhase(m_pObject, m_pTask, EndStateOf(m_pResult ? *m_pResult : 0), m_EndText, m_pVD);
}
