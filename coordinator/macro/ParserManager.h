// CParserManager: the macro engine's interpreter. While a macro file is
// parsed, the grammar's actions run on the current parser manager: they
// select drivers and virtual devices, create data types in the current
// driver, register definitions in a driver's description table and turn
// each statement into a macro item for the owner (GDIMACROENGINE). The host
// drives the rest: the engine callback and the time-out of a run, the
// execution of one item, the drivers the macro created and the run flags.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "EngineTypes.h"
#include "GDIEngine.h"
#include "MacroDefinitions.h"
#include "MacroRecords.h"
#include "MacroSemantic.h"
#include "SharedMap.h"
#include "SharedMemory.h"
#include "Strings/GdiString.h"
#include "TolvGDIRecords.h"

class GDIMACROENGINE;
class CMACRORUNCTRL;

class CParserManager {
 public:
  // Line 1, no current driver, code 0, an empty VD table and driver map.
  CParserManager();
  // Releases what a parse left and the VD table; the drivers stay loaded.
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
  // Frees an item's record; one the run thread still executes after its
  // time-out is freed by the run thread when the item ends.
  void ReleaseRecord(uint32_t kind, void* record);

  // The drivers the macro created (entered when LOADDRIVER is parsed); the
  // first is the prepared driver.
  SharedMap<GDIDRIVER*, GDIDRIVER*>& GetPreparedDrivers() { return m_PreparedDrivers; }

  // Run flags: set once, they hold for the life of the manager. Skip
  // driver calls: the teardown items answer 0 without a driver call; clear
  // references: every call runs synchronously (job ids set to 0); single
  // driver: a LOADDRIVER of a second driver gives -1000.
  void SetSkipDriverCalls();
  void SetClearReferences();
  void SetSingleDriverMode();

  // The manager the grammar works on; set by the host under the macro lock.
  static CParserManager* GetCurrent();
  static void SetCurrent(CParserManager* manager);

  // A reduction of the macro grammar: the rule number, the kind of each
  // right-hand value ('t' a text, 'd' a signed and 'u' an unsigned number,
  // 'f' a double, 'o' the result of an earlier reduction) and the values;
  // what the rule makes goes to result. A non-zero code (or a null result)
  // ends the parse as failed; the last code then tells why.
  virtual int16_t Reduce(int32_t rule, const char* shape, TMacroSemantic* values, TMacroSemantic& result);
  // Frees what the actions of a parse made and no statement took (a failed
  // parse leaves definitions, lists and records half-built). The host calls
  // it after every parse.
  void EndParse();
  // Before a parse: the drivers of the parse before are forgotten.
  void BeginParse() { m_ParsedGenerations.clear(); }

  // The driver the actions work on.
  GDIDRIVER* GetCurrentDriver() const { return m_pCurrentDriver; }
  // The first VD entry of that name (case-sensitive); false when none.
  bool FindVD(const char* name, TVDEntry& entry);
  uint32_t CountVDs() { return m_VDTable.CountElements(); }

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
  GDIDRIVER* m_pCurrentDriver = nullptr;
  int16_t m_LastCode = 0;
  GDIENGINE m_Engine;
  SharedMemory<TVDEntry> m_VDTable{1, 1};
  GDIMACROENGINE* m_pOwner = nullptr;
  STRING m_ErrorText;
  SharedMap<GDIDRIVER*, GDIDRIVER*> m_PreparedDrivers;
  CMACRORUNCTRL* m_pRunCtrl = nullptr;

 private:
  // What the actions made and nothing has taken yet, with how to free it.
  enum TPendingKind {
    ePendingDefinition,
    ePendingDefinitionList,
    ePendingAttached,  // a definition list in a data object's API slot
    ePendingObjectList,
    ePendingPath,
    ePendingLabelList,
    ePendingEnumList,
    ePendingParameterList,
    ePendingVDEntry,
    ePendingItem
  };
  struct TPending {
    TPendingKind kind;
    void* object;
    GDIDATA* holder;     // the data object a list is attached to
    GDIDRIVER* driver;   // the holder's driver
  };

  // A failed action: the code goes into the last code; -1 for the grammar.
  int16_t Fail(int16_t code);
  // Keeps a new object until something takes it: false (and the object
  // freed) when that cannot be noted.
  bool Keep(TPendingKind kind, void* object);
  // Something took the object: it is no longer freed at the end.
  void Taken(void* object);
  // Notes a kept list as attached to a data object, or as free again.
  void SetHolder(void* list, GDIDATA* holder);
  static void FreePending(const TPending& pending);
  // Takes the definition list attached to a data object (null for none).
  TMacroDefinitionList* TakeAttached(GDIDATA* data);
  // Attaches a definition list to a data object.
  bool Attach(GDIDATA* data, TMacroDefinitionList* list);

  // Actions, by the group of rules they serve (their value in result).
  int16_t ReduceStatement(int32_t rule, TMacroSemantic* v, TMacroSemantic& result);
  int16_t ReduceDataType(int32_t rule, TMacroSemantic* v, TMacroSemantic& result);
  int16_t ReduceDefinition(int32_t rule, TMacroSemantic* v, TMacroSemantic& result);
  int16_t ReduceParameter(int32_t rule, TMacroSemantic* v, TMacroSemantic& result);

  // Drivers and virtual devices.
  int16_t SelectDriver(const char* instanceName, GDIDRIVER*& driver);
  int16_t SelectDriverByVD(const char* vdName, TVDEntry& entry);
  int16_t CreateANewDriver(const char* fileName, GDIDRIVER*& driver);
  // The macro alignment for a driver whose alignment GDI_Attach did not fix.
  void AlignDriver(GDIDRIVER* driver, const char* function);

  // Data types in the current driver.
  int16_t CreateSimpleType(int32_t dataType, const char* instanceName, GDIDATA*& node);
  int16_t MakeArray(GDIDATA*& node, uint32_t count);
  int16_t CopyNamedType(const char* typeName, const char* instanceName, GDIDATA*& node);
  int16_t CreateEnum(TMacroEnumList* members, const char* name, GDIDATA*& node);
  int16_t CreateStruct(TMacroObjectList* members, const char* name, GDIDATA*& node);
  int16_t CreateUnion(GDIDATA* switchNode, TMacroLabelList* labels, GDIDATA* defaultMember, const char* name,
                      GDIDATA*& node);
  int16_t UnionLabel(GDIDATA* switchNode, const TMacroValue& label, int32_t& value);

  // Definitions.
  TMacroDefinition* NewDefinition(uint32_t kind, const char* name);
  int16_t NewDefinitionList(TMacroDefinitionList*& list);
  int16_t AppendDefinition(TMacroDefinitionList* list, uint32_t kind, void* record);
  // Moves the items of from onto list and frees from.
  int16_t AppendDefinitions(TMacroDefinitionList* list, TMacroDefinitionList* from);
  int16_t MergeLocalDefinitions(TMacroObjectList* locals, GDIDATA* final);
  // Registers the definitions into the driver's description table and
  // frees their records: the last failing code, else 0.
  int16_t RegisterDefinitions(GDIDRIVER* driver, TMacroDefinitionList* list);
  // Registers a data object's attached definitions in the driver and brings
  // data of another driver into it.
  int16_t AdoptData(GDIDRIVER* driver, GDIDATA*& data);

  // Statements.
  int16_t MakeItem(uint32_t kind, void* record, TMacroSemantic& result);
  int16_t LoadDriver(int32_t rule, TMacroSemantic* v, TMacroSemantic& result);
  int16_t Initiate(int32_t rule, TMacroSemantic* v, TMacroSemantic& result);
  int16_t CreateFuncObj(int32_t rule, TMacroSemantic* v, TMacroSemantic& result);
  // GDICREATECOMMOBJ (164) and CREATEOPERATION (165).
  int16_t CreateMember(int32_t rule, TMacroSemantic* v, TMacroSemantic& result);
  int16_t VDStatement(int32_t rule, TMacroSemantic* v, TMacroSemantic& result);
  int16_t AddStatementItem(TMacroSemantic* v, TMacroSemantic& result);

  // Parameter assignments.
  int16_t AddParameter(TMacroParameterList* list, TMacroPath* path, const TMacroValue& value,
                       TMacroSemantic& result);

  std::vector<TPending> m_Pending;
  // Drivers a statement of this manager took while another holder had
  // loaded or named them already: their instance name, GDI version and
  // alignment stay as that holder left them, and the names this manager's
  // statements give them are its own (m_DriverNames).
  std::vector<GDIDRIVER*> m_Reused;
  // The drivers the last parse made or took (the host holds them), with
  // their generation (GDIDRIVER::GetGeneration) as the parse found it.
  std::vector<std::pair<GDIDRIVER*, uint32_t>> m_ParsedGenerations;
  std::vector<std::pair<std::string, GDIDRIVER*>> m_DriverNames;
  bool IsReused(const GDIDRIVER* driver) const;
};

// Parses a macro file with the current parser manager, whose host receives
// one item per statement: 0 (also for an empty name), -1028 when the file
// cannot be opened, -1029 when the parse fails.
int16_t ParseMacroFile(const STRING& fileName);
