/*
 * Turns a macro file into a list of items and runs them in list order. The list and the parser
 * manager belong together: the manager executes the items and also releases their records, so it
 * has to outlive them. A parse replaces the whole list, while a run leaves it in place.
 */
#include "MacroEngine.h"

#include <new>

#include "COErr.h"
#include "MacroGlobals.h"
#include "ParserManager.h"

// The record arrives untyped, so kind alone picks the type to delete it as. A kind that does not
// match the record would delete it through the wrong type, which is undefined behaviour.
void DeleteMacroRecord(uint32_t kind, void* record) {
  if (record == nullptr) {
    return;
  }
  switch (kind) {
    case eMacroInitiate:
      delete static_cast<TMacroRecord1*>(record);
      break;
    case eMacroConclude:
    case eMacroAbort:
    case eMacroIdentify:
    case eMacroStatus:
    case eMacroTerminatePreparation:
    case eMacroBlob:
      delete static_cast<TMacroRecord2*>(record);
      break;
    case eMacroCreateFuncObj:
      delete static_cast<TMacroRecord3*>(record);
      break;
    case eMacroDeleteFuncObj:
      delete static_cast<TMacroRecord4*>(record);
      break;
    case eMacroCreateComObj:
    case eMacroCreateOperation:
      delete static_cast<TMacroRecord5*>(record);
      break;
    case eMacroDeleteComObj:
    case eMacroRead:
      delete static_cast<TMacroRecord7*>(record);
      break;
    case eMacroExecute:
    case eMacroWrite:
      delete static_cast<TMacroRecord8*>(record);
      break;
    case eMacroLoadDriverDCD:
    case eMacroLoadDriverDIT:
    case eMacroUnloadDriver:
      delete static_cast<TMacroRecord15*>(record);
      break;
    case eMacroSleep:
      delete static_cast<TMacroRecord20*>(record);
      break;
    default:
      // 11 has no record; 18 and 19 point at their driver.
      break;
  }
}

GDIMACROENGINE::GDIMACROENGINE() : m_Items(10, 10) {
  m_pParserManager = new (std::nothrow) CParserManager();
  if (m_pParserManager == nullptr) {
    throw static_cast<int>(COERR_MEMORY);
  }
  m_pParserManager->SetOwner(this);
}

GDIMACROENGINE::~GDIMACROENGINE() {
  // Must come before the manager is deleted, because DeleteItem releases each record through it.
  DeleteItems();
  delete m_pParserManager;
  m_pParserManager = nullptr;
}

// Any failure of the list is reported as COERR_MEMORY; the record is not released here in that
// case.
int16_t GDIMACROENGINE::AddItem(const TMacroItem& item) {
  return m_Items.Add(item) == 0 ? int16_t{0} : COERR_MEMORY;
}

// The entry is copied and removed under one lock, so both steps see the same index. Its record is
// released after unlocking, and only if the copy succeeded.
void GDIMACROENGINE::DeleteItem(uint32_t index) {
  TMacroItem item;
  m_Items.LockMemory();
  const bool read = m_Items.Read(index, item) == 0;
  m_Items.Delete(index);
  m_Items.UnLockMemory();
  if (read) {
    m_pParserManager->ReleaseRecord(item.kind, item.record);
  }
}

void GDIMACROENGINE::DeleteItems() {
  while (m_Items.CountElements() > 0) {
    DeleteItem(0);
  }
}

int16_t GDIMACROENGINE::ParseMacroFile(const STRING& fileName, CGDIENGINECALLBACK* callback) {
  // A run runs the items of the last parse only, and none of a failed one.
  DeleteItems();
  // The scanner and the grammar work on one current parser manager.
  g_pMacroLock->Lock();
  CParserManager::SetCurrent(m_pParserManager);
  m_pParserManager->SetEngineCallback(callback);
  m_pParserManager->BeginParse();
  // The text tells why this parse failed: one that fails without a text of
  // its own (an action) must not show an earlier parse's.
  m_pParserManager->SetErrorText(STRING(""));
  // The leading :: selects the free function; the plain name would find this two-parameter method.
  const int16_t result = ::ParseMacroFile(fileName);
  m_pParserManager->EndParse();
  // Cleared while the lock is still held, so that it cannot wipe the manager another parse has
  // just set.
  CParserManager::SetCurrent(nullptr);
  g_pMacroLock->Unlock();
  if (result != 0) {
    DeleteItems();
  }
  return result;
}

// Stops at the first negative result and returns it; positive results are dropped. With results 0,
// 1 and -1, a fourth item is not run and -1 is returned. An empty list gives 0.
int16_t GDIMACROENGINE::RunItems(GDIERROR* error, uint32_t timeoutMs) {
  m_pParserManager->SetTimeout(timeoutMs);
  const uint32_t count = m_Items.CountElements();
  for (uint32_t i = 0; i < count; ++i) {
    TMacroItem item;
    if (m_Items.Read(i, item) != 0) {
      return COERR_MEMORY;
    }
    const int16_t result = m_pParserManager->ExecuteMacroItem(&item, error);
    if (result < 0) {
      return result;
    }
  }
  return 0;
}

int16_t GDIMACROENGINE::GetPreparedDriver(GDIDRIVER*& driver) {
  driver = nullptr;
  if (m_pParserManager->GetPreparedDrivers().GetFirst(driver) != 0) {
    driver = nullptr;
    return COCODE_END_OF_ITERATION;
  }
  return 0;
}

void GDIMACROENGINE::SetSkipDriverCalls() {
  m_pParserManager->SetSkipDriverCalls();
}

void GDIMACROENGINE::SetClearReferences() {
  m_pParserManager->SetClearReferences();
}

void GDIMACROENGINE::SetSingleDriverMode() {
  m_pParserManager->SetSingleDriverMode();
}
