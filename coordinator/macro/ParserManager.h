// CParserManager: the macro engine's interpreter, as far as the macro host
// (GDIMACROENGINE) drives it: its owner link, the engine callback and the
// time-out of a run, the execution of one item, the drivers a run
// prepared and the run flags; and the parse of a macro file with the
// process-wide current parser manager.
#pragma once

#include <cstdint>

#include "EngineTypes.h"
#include "MacroRecords.h"
#include "MacroSemantic.h"
#include "SharedMap.h"
#include "Strings/GdiString.h"
#include "TolvGDIRecords.h"

class GDIMACROENGINE;
class CMACRORUNCTRL;

class CParserManager {
 public:
  // Starts the run control's thread; its run flags start cleared.
  CParserManager();
  // Stops the run control's thread (waiting up to 1000 ms).
  virtual ~CParserManager();
  CParserManager(const CParserManager&) = delete;
  CParserManager& operator=(const CParserManager&) = delete;

  // The host that receives the items the grammar builds.
  void SetOwner(GDIMACROENGINE* owner) { m_pOwner = owner; }
  GDIMACROENGINE* GetOwner() const { return m_pOwner; }

  // The workspace's callback, to which the callbacks of a run go.
  void SetEngineCallback(CGDIENGINECALLBACK* callback);
  // The time one item may take.
  void SetTimeout(uint32_t milliseconds);
  // Clears the error record and runs the item on the run thread: 0,
  // negative with the driver's error in the record, or a positive code
  // such as the asynchronous acceptance; -1029 for an item without record.
  int16_t ExecuteMacroItem(TMacroItem* item, GDIERROR* error);

  // The drivers the executed items loaded or prepared; the first is the
  // prepared driver.
  SharedMap<GDIDRIVER*, GDIDRIVER*>& GetPreparedDrivers() { return m_PreparedDrivers; }

  // Run flags: set once, they hold for the life of the manager.
  void SetSkipDriverCalls();
  void SetClearReferences();
  void SetSingleDriverMode();

  // The manager the grammar works on; set by the host under the macro lock.
  static CParserManager* GetCurrent();
  static void SetCurrent(CParserManager* manager);

  // A reduction of the macro grammar: the rule number, the kind of each
  // right-hand value ('t' a text, 'd' a signed and 'u' an unsigned number,
  // 'f' a double, 'o' the result of an earlier reduction) and the values;
  // what the rule makes goes to result. A non-zero code ends the parse as
  // failed. The manager itself accepts every reduction and makes nothing.
  virtual int16_t Reduce(int32_t rule, const char* shape, TMacroSemantic* values, TMacroSemantic& result);

  // Lines of the files parsed so far (from 1, never reset).
  int32_t GetLineNumber() const { return m_LineNumber; }
  void CountLine() { ++m_LineNumber; }
  // The text of the last open, scanner or syntax error.
  const STRING& GetErrorText() const { return m_ErrorText; }
  void SetErrorText(const STRING& text) { m_ErrorText = text; }
  int16_t GetLastCode() const { return m_LastCode; }
  void SetLastCode(int16_t code) { m_LastCode = code; }

  CMACRORUNCTRL* GetRunCtrl() const { return m_pRunCtrl; }

 protected:
  int32_t m_LineNumber = 1;
  int16_t m_LastCode = 0;
  STRING m_ErrorText;
  GDIMACROENGINE* m_pOwner = nullptr;
  SharedMap<GDIDRIVER*, GDIDRIVER*> m_PreparedDrivers;
  CMACRORUNCTRL* m_pRunCtrl = nullptr;
};

// Parses a macro file with the current parser manager, whose host receives
// one item per statement: 0 (also for an empty name), -1028 when the file
// cannot be opened, -1029 when the parse fails.
int16_t ParseMacroFile(const STRING& fileName);
