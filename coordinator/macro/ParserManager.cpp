// The parser manager: what the actions of a parse leave for each other,
// the rule dispatch, the selection of drivers and virtual devices, and the
// statements, each of which becomes one macro item of the owner.
#include "ParserManager.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "COErr.h"
#include "GDIData.h"
#include "GDIDescriptor.h"
#include "GDIDriver.h"
#include "MacroEngine.h"
#include "ParserManagerActions.h"
#include "RunControl.h"

using namespace macroactions;

// Builds the manager so that it stays usable without a run control: m_pRunCtrl is then null, and
// each method that forwards to it tests the pointer first.
CParserManager::CParserManager() {
  // Without its run control (no memory, no thread) every item gives -1003.
  try {
    m_pRunCtrl = new CMACRORUNCTRL(0);
  } catch (...) {
    m_pRunCtrl = nullptr;
  }
  // Off the registry's shutdown list: the run control ends with its
  // owner, or, busy then, by itself after its item; the registry must not
  // stop an object its own thread may be deleting.
  if (m_pRunCtrl != nullptr && !m_pRunCtrl->Start(nullptr, false)) {
    // Start did not succeed, so the object is deleted directly here instead of going through
    // Dispose as in the destructor. Clearing the pointer afterwards makes both failures,
    // construction and start, look the same to the other methods.
    delete m_pRunCtrl;
    m_pRunCtrl = nullptr;
  }
}

// EndParse runs first because freeing an attached list asks a driver about its members, so
// leftovers must go while the manager's own members, m_Engine among them, still exist.
CParserManager::~CParserManager() {
  EndParse();
  // An item still running keeps the run control until it ends.
  CMACRORUNCTRL::Dispose(m_pRunCtrl);
  m_pRunCtrl = nullptr;
}

// Without a run control the callback is dropped, not stored for later; the same holds for the
// time-out and the run flags below.
void CParserManager::SetEngineCallback(CGDIENGINECALLBACK* callback) {
  if (m_pRunCtrl != nullptr) {
    m_pRunCtrl->SetEngineCallback(callback);
  }
}

void CParserManager::SetTimeout(uint32_t milliseconds) {
  if (m_pRunCtrl != nullptr) {
    m_pRunCtrl->SetTimeout(milliseconds);
  }
}

// Compares the generation of every driver noted by the parse with its present one before handing
// the item to the run control. If a driver was noted with generation 3 and now reports 4, the item
// is refused with COCODE_NOT_LOADED, even when the item itself concerns another driver.
int16_t CParserManager::ExecuteMacroItem(TMacroItem* item, GDIERROR* error) {
  // A driver the parse made descriptors and data types in was torn down
  // since (its last user unloaded it in the meantime): the items point at
  // what is gone, and none of them runs.
  for (const auto& parsed : m_ParsedGenerations) {
    if (parsed.first->GetGeneration() != parsed.second) {
      if (error != nullptr) {
        // The record is cleared as a whole so that no field of an earlier error stays beside the
        // new text; snprintf then cuts the text to the size of szText.
        std::memset(error, 0, sizeof *error);
        std::snprintf(error->szText, sizeof error->szText,
                      "The driver %s was unloaded after the macro was read: read the macro again",
                      Text(parsed.first->GetDriverName()));
      }
      return COCODE_NOT_LOADED;
    }
  }
  return m_pRunCtrl != nullptr ? m_pRunCtrl->ExecuteMacroItem(item, error) : COERR_MEMORY;
}

// The record may still be in use by the run thread after a time-out, so the run control decides
// when to free it. Without a run control no item was ever run from here, and the record can go at
// once.
void CParserManager::ReleaseRecord(uint32_t kind, void* record) {
  if (m_pRunCtrl != nullptr) {
    m_pRunCtrl->ReleaseRecord(kind, record);
  } else {
    DeleteMacroRecord(kind, record);
  }
}

void CParserManager::SetSkipDriverCalls() {
  if (m_pRunCtrl != nullptr) {
    m_pRunCtrl->SetSkipTeardown();
  }
}

// Despite its name this flag forwards to SetForceSynchronous: it changes how calls are run and
// touches no reference held by the manager.
void CParserManager::SetClearReferences() {
  if (m_pRunCtrl != nullptr) {
    m_pRunCtrl->SetForceSynchronous();
  }
}

void CParserManager::SetSingleDriverMode() {
  if (m_pRunCtrl != nullptr) {
    m_pRunCtrl->SetSingleDriver();
  }
}

// Stores the reason and returns -1, so that actions can end with return Fail(code). A caller that
// gets a non-zero result from another action returns -1 itself without a second Fail, which would
// overwrite the first and more exact code.
int16_t CParserManager::Fail(int16_t code) {
  m_LastCode = code;
  return -1;
}

// Ownership passes to m_Pending on entry, whatever the result. After false the object is already
// freed, so the caller may neither use nor delete it and can only report the failure.
bool CParserManager::Keep(TPendingKind kind, void* object) {
  try {
    m_Pending.push_back(TPending{kind, object, nullptr, nullptr});
  } catch (const std::bad_alloc&) {
    FreePending(TPending{kind, object, nullptr, nullptr});
    return false;
  }
  return true;
}

// Removes the note only; the object lives on and belongs to the caller from here. The search
// starts at the newest entry, and a pointer that was never kept changes nothing. Call it before
// deleting a kept object, or EndParse would free it a second time.
void CParserManager::Taken(void* object) {
  for (size_t i = m_Pending.size(); i-- > 0;) {
    if (m_Pending[i].object == object) {
      m_Pending.erase(m_Pending.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

// Changes the note in place: with a holder the list becomes ePendingAttached, with null it goes
// back to ePendingDefinitionList. The list stays pending either way, so Taken is still needed once
// something else owns it.
void CParserManager::SetHolder(void* list, GDIDATA* holder) {
  for (size_t i = m_Pending.size(); i-- > 0;) {
    if (m_Pending[i].object == list) {
      m_Pending[i].kind = holder != nullptr ? ePendingAttached : ePendingDefinitionList;
      m_Pending[i].holder = holder;
      // The driver is noted now because the holder may no longer exist when the list is freed;
      // FreePending can then ask the driver about the holder without reading through its pointer.
      m_Pending[i].driver = holder != nullptr ? holder->GetGDIDriverPtr() : nullptr;
      return;
    }
  }
}

// The object is held as a void pointer, so the kind chosen in Keep alone decides which type is
// deleted. A new pending kind needs a case here, or its objects are dropped without being freed.
void CParserManager::FreePending(const TPending& pending) {
  switch (pending.kind) {
    case ePendingDefinition:
      delete static_cast<TMacroDefinition*>(pending.object);
      break;
    case ePendingAttached:
      // A holder that left its driver may be gone; one that is still a
      // member must not keep pointing at the freed list.
      if (pending.driver != nullptr && pending.driver->IsMember(pending.holder)) {
        // Clearing the API slot comes before the list is deleted, so a surviving data object does
        // not keep the old address.
        pending.holder->SetAPIObject(nullptr);
      }
      DeleteDefinitionList(static_cast<TMacroDefinitionList*>(pending.object));
      break;
    case ePendingDefinitionList:
      DeleteDefinitionList(static_cast<TMacroDefinitionList*>(pending.object));
      break;
    case ePendingObjectList:
      delete static_cast<TMacroObjectList*>(pending.object);
      break;
    case ePendingPath:
      delete static_cast<TMacroPath*>(pending.object);
      break;
    case ePendingLabelList:
      delete static_cast<TMacroLabelList*>(pending.object);
      break;
    case ePendingEnumList:
      delete static_cast<TMacroEnumList*>(pending.object);
      break;
    case ePendingParameterList:
      delete static_cast<TMacroParameterList*>(pending.object);
      break;
    case ePendingVDEntry:
      delete static_cast<TVDEntry*>(pending.object);
      break;
    case ePendingItem: {
      // The record's type depends on the item's kind, so the record is freed through that kind,
      // and before the item that carries both.
      TMacroItem* item = static_cast<TMacroItem*>(pending.object);
      DeleteMacroRecord(item->kind, item->record);
      delete item;
      break;
    }
  }
}

void CParserManager::EndParse() {
  // Newest first: a list attached late may hold definitions of one made
  // earlier only by value, so the order is free; newest first keeps the
  // vector's erase cheap.
  while (!m_Pending.empty()) {
    // The entry is copied and popped before it is freed, so the vector no longer lists an object
    // that is being deleted.
    const TPending pending = m_Pending.back();
    m_Pending.pop_back();
    FreePending(pending);
  }
}

// Sends a rule number to its group. The groups interleave: 157 is a definition, 158 a statement,
// 161 a definition again and 164 a statement. A rule in none of the ranges, such as 30, ends in
// the syntax code. The result starts as null, so an action that fails early leaves no stale
// pointer to the grammar.
int16_t CParserManager::Reduce(int32_t rule, const char*, TMacroSemantic* values, TMacroSemantic& result) {
  result.object = nullptr;
  auto in = [rule](int32_t first, int32_t last) { return rule >= first && rule <= last; };
  if (in(2, 26) || in(131, 135) || in(158, 160) || in(164, 183)) {
    return ReduceStatement(rule, values, result);
  }
  if (in(40, 105)) {
    return ReduceDataType(rule, values, result);
  }
  if (in(106, 130) || in(152, 157) || in(161, 163)) {
    return ReduceDefinition(rule, values, result);
  }
  if (in(136, 151)) {
    return ReduceParameter(rule, values, result);
  }
  // The pass-on rules never come here.
  return Fail(COCODE_MACRO_SYNTAX);
}

// ------------------------------------------------------------ drivers and VDs

bool CParserManager::FindVD(const char* name, TVDEntry& entry) {
  // The lock spans the count and the reads, so both see the same table. Each read goes straight
  // into entry, which therefore holds a match only when the result is true; callers must test it
  // first.
  bool found = false;
  m_VDTable.LockMemory();
  const uint32_t count = m_VDTable.CountElements();
  for (uint32_t i = 0; i < count && !found; ++i) {
    if (m_VDTable.Read(i, entry) == 0 && std::strcmp(entry.name, name) == 0) {
      found = true;
    }
  }
  m_VDTable.UnLockMemory();
  return found;
}

// Makes the VD's driver the current one as a side effect, so data types that follow in the
// statement are created in the driver the VD belongs to. On failure the current driver stays as it
// was.
int16_t CParserManager::SelectDriverByVD(const char* vdName, TVDEntry& entry) {
  if (!FindVD(vdName, entry)) {
    return Fail(COERR_VDCONNECTIONNOTFOUND);
  }
  m_pCurrentDriver = entry.driver;
  return 0;
}

// Looks first among the names this manager gave to shared drivers, then asks the engine. The order
// matters: a shared driver keeps its first holder's name in the engine, so the name used by this
// macro is found only in m_DriverNames.
int16_t CParserManager::SelectDriver(const char* instanceName, GDIDRIVER*& driver) {
  driver = nullptr;
  for (const auto& named : m_DriverNames) {
    if (named.first == instanceName) {
      driver = named.second;
      break;
    }
  }
  if (driver == nullptr) {
    driver = m_Engine.FindDriverByInstanceName(STRING(instanceName));
  }
  if (driver == nullptr) {
    return Fail(kMacroCodeNoDriver);
  }
  m_pCurrentDriver = driver;
  return 0;
}

bool CParserManager::IsReused(const GDIDRIVER* driver) const {
  for (const GDIDRIVER* reused : m_Reused) {
    if (reused == driver) {
      return true;
    }
  }
  return false;
}

// Applies the macro alignment unless the driver reports eAlignmentDriver. If GDI_Attach fixed 8
// and the macro asks for 4, the 8 stays and a line naming both values is printed. Without an owner
// the macro alignment counts as 1.
void CParserManager::AlignDriver(GDIDRIVER* driver, const char* function) {
  const uint32_t macroAlignment = m_pOwner != nullptr ? m_pOwner->GetMacroAlignment() : 1;
  TeAligmentSetting setting = eAlignmentDefault;
  const uint16_t alignment = driver->GetDriverAlignment(setting);
  if (setting != eAlignmentDriver) {
    // The blocks of a driver another holder uses keep the layout it agreed.
    if (!IsReused(driver)) {
      driver->SetDriverAlignment(static_cast<uint16_t>(macroAlignment));
    }
    return;
  }
  char line[2048];
  std::snprintf(line, sizeof line,
                "%s (%s) : Alignment already determined via GDI_Attach (%u) - ignore macro alignment (%u)", function,
                Text(driver->GetDriverName()), static_cast<unsigned>(alignment), static_cast<unsigned>(macroAlignment));
  // The debugger's output is a line on standard error here.
  std::fprintf(stderr, "%s\n", line);
  std::printf("%s\n", line);
  std::fflush(stdout);
}

// Gets the driver for a file name and enters it in m_PreparedDrivers, notes whether it is shared,
// makes it current, records its generation and aligns it. Whether it is shared is decided only on
// its first entry, before LoadDriver gives it a name; later, this macro's own name would make it
// look like another holder's.
int16_t CParserManager::CreateANewDriver(const char* fileName, GDIDRIVER*& driver) {
  driver = m_Engine.CreateGDIDriver(STRING(fileName), false);
  if (driver == nullptr) {
    return Fail(COERR_MEMORY);
  }
  // The host holds each driver once, however many statements name it.
  GDIDRIVER* known = nullptr;
  if (m_PreparedDrivers.Find(driver, known) == 0) {
    // The engine returned a driver the map already has, so this additional hold is given back. The
    // pointer stays valid through the first hold, and the code below goes on using it.
    m_Engine.DeleteGDIDriver(driver);
  } else if (m_PreparedDrivers.Insert(driver, driver) != 0) {
    // The map could not take the driver, so nothing would hold it for the host: it is returned to
    // the engine and the caller gets null.
    m_Engine.DeleteGDIDriver(driver);
    driver = nullptr;
    return Fail(COERR_MEMORY);
  } else if (driver->IsLibraryLoaded() || !driver->GetInstanceName().IsBlank()) {
    // Loaded or named by another holder (another workspace): shared, and
    // nothing of it that holder sees changes.
    m_Reused.push_back(driver);
  }
  m_pCurrentDriver = driver;
  // Each driver is noted once, with the generation found at its first mention in this parse. A
  // second statement naming it must not add a newer generation beside the old one.
  bool noted = false;
  for (const auto& parsed : m_ParsedGenerations) {
    noted = noted || parsed.first == driver;
  }
  if (!noted) {
    try {
      m_ParsedGenerations.emplace_back(driver, driver->GetGeneration());
    } catch (const std::bad_alloc&) {
      return Fail(COERR_MEMORY);
    }
  }
  AlignDriver(driver, "CParserManager::CreateNewDriver");
  return 0;
}

// ------------------------------------------------------------ statements

int16_t CParserManager::MakeItem(uint32_t kind, void* record, TMacroSemantic& result) {
  // Central check for failed record allocation: statements fill a record only if they got one and
  // pass the pointer on regardless, and a null ends here as COERR_MEMORY. Only the two auto
  // transition kinds may come without a record.
  if (record == nullptr && kind != eMacroAutoTransitionOff && kind != eMacroAutoTransitionOn) {
    return Fail(COERR_MEMORY);
  }
  TMacroItem* item = new (std::nothrow) TMacroItem{kind, record};
  if (item == nullptr) {
    // Until an item exists the record has no other owner, so it is freed here. Once the item is
    // made, Keep and FreePending deal with the two together.
    DeleteMacroRecord(kind, record);
    return Fail(COERR_MEMORY);
  }
  if (!Keep(ePendingItem, item)) {
    return Fail(COERR_MEMORY);
  }
  result.object = item;
  return 0;
}

// Hands a finished item to the owner. AddItem gets the item by reference and the shell is deleted
// in both cases; the record survives only if the owner accepted it, and is then the owner's to
// release.
int16_t CParserManager::AddStatementItem(TMacroSemantic* v, TMacroSemantic& result) {
  TMacroItem* item = static_cast<TMacroItem*>(v[0].object);
  Taken(item);
  const bool added = m_pOwner != nullptr && m_pOwner->AddItem(*item) == 0;
  if (!added) {
    DeleteMacroRecord(item->kind, item->record);
  }
  delete item;
  if (!added) {
    return Fail(COERR_MEMORY);
  }
  result.object = this;
  return 0;
}

int16_t CParserManager::ReduceStatement(int32_t rule, TMacroSemantic* v, TMacroSemantic& result) {
  switch (rule) {
    case 2:
    case 3:
    case 4:
    case 5:
      // These rules make nothing of their own; the manager's address serves as a non-null result,
      // since a null one would end the parse as failed.
      result.object = this;
      return 0;
    case 26: {  // BLOB
      TMacroRecord2* record = NewRecord<TMacroRecord2>();
      if (record != nullptr) {
        record->vdName = Text(v[1]);
      }
      return MakeItem(eMacroBlob, record, result);
    }
    case 131:
    case 132:
      return Initiate(rule, v, result);
    case 133:
    case 134:
      return MakeItem(rule == 133 ? eMacroAutoTransitionOff : eMacroAutoTransitionOn, v[1].object, result);
    case 135: {
      GDIDRIVER* driver = nullptr;
      if (SelectDriver(Text(v[1]), driver) != 0) {
        return -1;
      }
      result.object = driver;
      return 0;
    }
    case 158:
    case 159:
      return CreateFuncObj(rule, v, result);
    case 160: {
      TVDEntry entry;
      if (SelectDriverByVD(Text(v[1]), entry) != 0) {
        return -1;
      }
      // The entry found is a local variable, so a heap copy travels to the enclosing rule as its
      // value. CreateFuncObj or CreateMember takes and deletes it; if the parse stops before that,
      // EndParse does.
      TVDEntry* copy = new (std::nothrow) TVDEntry(entry);
      if (copy == nullptr || !Keep(ePendingVDEntry, copy)) {
        return Fail(COERR_MEMORY);
      }
      result.object = copy;
      return 0;
    }
    case 164:
    case 165:
      return CreateMember(rule, v, result);
    case 166:
    case 167:
    case 168:
    case 169:
      return LoadDriver(rule, v, result);
    case 170: {  // UNLOADDRIVER
      GDIDRIVER* driver = nullptr;
      if (SelectDriver(Text(v[2]), driver) != 0) {
        return -1;
      }
      TMacroRecord15* record = NewRecord<TMacroRecord15>();
      if (record != nullptr) {
        record->driverFile = driver->GetDriverName();
        record->driver = driver;
      }
      return MakeItem(eMacroUnloadDriver, record, result);
    }
    case 171: {
      GDIDRIVER* driver = nullptr;
      if (CreateANewDriver(Text(v[1]), driver) != 0) {
        return -1;
      }
      result.object = driver;
      return 0;
    }
    case 172: {  // SLEEP
      TMacroRecord20* record = NewRecord<TMacroRecord20>();
      if (record != nullptr) {
        record->milliseconds = v[1].udez;
      }
      return MakeItem(eMacroSleep, record, result);
    }
    default:
      if (rule >= 6 && rule <= 25) {
        // Rules 6 to 25 each wrap one complete statement, whose item is the first value.
        return AddStatementItem(v, result);
      }
      return VDStatement(rule, v, result);
  }
}

// Serves the statements that name an existing virtual device. The device is looked up before the
// rule is examined, so an unknown name fails for all of them alike. Arguments sit three values
// apart: with v[2] as the device, v[5], v[8] and v[11] follow as function, object and job id where
// the rule has them.
int16_t CParserManager::VDStatement(int32_t rule, TMacroSemantic* v, TMacroSemantic& result) {
  TVDEntry entry;
  if (SelectDriverByVD(Text(v[2]), entry) != 0) {
    return -1;
  }
  const char* vdName = Text(v[2]);
  switch (rule) {
    case 173: {  // GDIDELETEFFUNCOBJ
      TMacroRecord4* record = NewRecord<TMacroRecord4>();
      if (record != nullptr) {
        record->vdName = vdName;
        record->devFuncName = Text(v[5]);
        record->jobId = v[8].udez;
        record->driver = entry.driver;
      }
      return MakeItem(eMacroDeleteFuncObj, record, result);
    }
    case 174:
    case 175: {  // GDIDELETECOMMOBJ, GDIREAD
      TMacroRecord7* record = NewRecord<TMacroRecord7>();
      if (record != nullptr) {
        record->vdName = vdName;
        record->devFuncName = Text(v[5]);
        record->objectName = Text(v[8]);
        record->jobId = v[11].udez;
        record->driver = entry.driver;
      }
      return MakeItem(rule == 174 ? eMacroDeleteComObj : eMacroRead, record, result);
    }
    case 176:
    case 177:
    case 178: {  // GDIWRITE, GDIEXECUTE
      TMacroRecord8* record = NewRecord<TMacroRecord8>();
      // Rule 178 is the form without parameters, so v[14] is read only for 176 and 177.
      TMacroParameterList* parameters = rule != 178 ? static_cast<TMacroParameterList*>(v[14].object) : nullptr;
      if (record != nullptr) {
        record->vdName = vdName;
        record->devFuncName = Text(v[5]);
        record->objectName = Text(v[8]);
        record->jobId = v[11].udez;
        record->driver = entry.driver;
        if (parameters != nullptr) {
          // The list is copied into the record before it is released. If the record could not be
          // made, the list stays pending and EndParse frees it.
          record->parameters = *parameters;
          Taken(parameters);
          delete parameters;
        }
      }
      return MakeItem(rule == 176 ? eMacroWrite : eMacroExecute, record, result);
    }
    case 179:
    case 182:
    case 183: {  // GDICONCLUDE, GDIIDENTIFY, GDISTATUS
      TMacroRecord2* record = NewRecord<TMacroRecord2>();
      if (record != nullptr) {
        record->vdName = vdName;
        record->jobId = v[5].udez;
        record->driver = entry.driver;
      }
      const uint32_t kind = rule == 179 ? eMacroConclude : rule == 182 ? eMacroIdentify : eMacroStatus;
      return MakeItem(kind, record, result);
    }
    case 180:
    case 181: {  // GDIABORT, TERMINATEPREPARATION
      // These two statements carry no job id, so the field stays as NewRecord left it.
      TMacroRecord2* record = NewRecord<TMacroRecord2>();
      if (record != nullptr) {
        record->vdName = vdName;
        record->driver = entry.driver;
      }
      return MakeItem(rule == 180 ? eMacroAbort : eMacroTerminatePreparation, record, result);
    }
    default:
      return Fail(COCODE_MACRO_SYNTAX);
  }
}

// Builds the load item and prepares the driver during the parse, so that later statements can
// already find it by name. The DCD form has one argument more, the language at v[10], which moves
// the versions and the definitions three places: the GDI version is v[16] instead of v[13], the
// definitions v[18] instead of v[15].
int16_t CParserManager::LoadDriver(int32_t rule, TMacroSemantic* v, TMacroSemantic& result) {
  GDIDRIVER* driver = static_cast<GDIDRIVER*>(v[1].object);
  const bool withDCD = rule == 166 || rule == 167;
  TMacroDefinitionList* definitions = nullptr;
  if (rule == 166) {
    definitions = static_cast<TMacroDefinitionList*>(v[18].object);
  } else if (rule == 169) {
    definitions = static_cast<TMacroDefinitionList*>(v[15].object);
  }
  const char* gdiVersion = Text(withDCD ? v[16] : v[13]);
  TMacroRecord15* record = NewRecord<TMacroRecord15>();
  if (record != nullptr) {
    record->driverFile = driver->GetDriverName();
    record->dcdVersion = Text(withDCD ? v[13] : v[10]);
    record->gdiVersion = gdiVersion;
    record->driver = driver;
    if (withDCD) {
      record->dcdFile = Text(v[7]);
      record->language = Text(v[10]);
    } else {
      record->ditFile = Text(v[7]);
    }
  }
  // A negative index means the version text is not known. The failure is reported only at the end,
  // after the naming and the registration have been done.
  const int32_t versionIndex = GdiVersionIndex(gdiVersion);
  bool supported = versionIndex >= 0;
  if (IsReused(driver)) {
    // The statements of this macro find it by the name it gives; its own
    // name and version stay those of its first holder.
    try {
      m_DriverNames.emplace_back(Text(v[4]), driver);
    } catch (const std::bad_alloc&) {
      // Both forms use a TMacroRecord15, so the DCD kind serves to free the record of either.
      DeleteMacroRecord(eMacroLoadDriverDCD, record);
      return Fail(COERR_MEMORY);
    }
  } else {
    driver->SetInstanceName(STRING(Text(v[4])));
    // The driver is asked only if the index is valid. A shared driver is not asked at all; for it
    // a known version text is enough.
    supported = supported && driver->SetGDIVersion(versionIndex);
  }
  AlignDriver(driver, withDCD ? "CParserManager::LoadDriverWithDCD" : "CParserManager::LoadDriver");
  const int16_t registered = definitions != nullptr ? RegisterDefinitions(driver, definitions) : int16_t{0};
  // The version failure outranks the registration: with an unsupported version and a failed
  // definition the last code is COCODE_GDI_VERSION.
  const int16_t code = !supported ? COCODE_GDI_VERSION : registered;
  if (code != 0) {
    DeleteMacroRecord(eMacroLoadDriverDCD, record);
    return Fail(code);
  }
  return MakeItem(withDCD ? eMacroLoadDriverDCD : eMacroLoadDriverDIT, record, result);
}

// Creates the module descriptor and the VD entry while parsing, not when the item runs, because
// the following statements refer to the device by name. The definition and the parameters stay
// pending until the VD entry is stored, so each failure before that leaves them to EndParse.
int16_t CParserManager::Initiate(int32_t rule, TMacroSemantic* v, TMacroSemantic& result) {
  GDIDRIVER* driver = static_cast<GDIDRIVER*>(v[1].object);
  TMacroDefinition* definition = static_cast<TMacroDefinition*>(v[4].object);
  TMacroParameterList* parameters = rule == 131 ? static_cast<TMacroParameterList*>(v[16].object) : nullptr;
  GDIDATA* data = definition->data;
  if (BringIntoDriver(driver, data) != 0) {
    return Fail(COERR_MEMORY);
  }
  // From here only the local variable leads to the data. The definition, whether deleted below or
  // by EndParse after a failure, no longer points at it.
  definition->data = nullptr;
  MODULEDESCRIPTOR* module = nullptr;
  if (driver->AddModuleDescriptor(module, definition->moduleId, definition->name, data) != 0) {
    return Fail(COERR_MEMORY);
  }
  TMacroRecord1* record = NewRecord<TMacroRecord1>();
  if (record == nullptr) {
    return Fail(COERR_MEMORY);
  }
  record->module = module;
  record->driver = driver;
  record->transitionId = v[10].udez;
  record->jobId = v[13].udez;
  record->vdName = Text(v[7]);
  if (parameters != nullptr) {
    record->parameters = *parameters;
  }
  TVDEntry entry;
  CopyCut(entry.name, Text(v[7]));
  entry.module = module;
  entry.driver = driver;
  // The entry ties the name to its module and driver, which is what rule 160 and VDStatement look
  // up later.
  if (m_VDTable.Add(entry) != 0) {
    DeleteMacroRecord(eMacroInitiate, record);
    return Fail(COERR_MEMORY);
  }
  Taken(definition);
  delete definition;
  if (parameters != nullptr) {
    Taken(parameters);
    delete parameters;
  }
  return MakeItem(eMacroInitiate, record, result);
}

// Adds a function object to the module of the virtual device and makes the item that creates it at
// run time. The data is adopted before the descriptor is added, so a failed adoption leaves no new
// descriptor in the module.
int16_t CParserManager::CreateFuncObj(int32_t rule, TMacroSemantic* v, TMacroSemantic& result) {
  TVDEntry* entry = static_cast<TVDEntry*>(v[1].object);
  TMacroDefinition* definition = static_cast<TMacroDefinition*>(v[10].object);
  TMacroParameterList* parameters = rule == 158 ? static_cast<TMacroParameterList*>(v[13].object) : nullptr;
  // AdoptData takes the pointer by reference and may replace it, so the lines below read
  // definition->data again instead of an earlier copy.
  int16_t code = AdoptData(entry->driver, definition->data);
  if (code != 0) {
    return Fail(code);
  }
  INTERFACEDESCRIPTOR* funcObj = nullptr;
  code = entry->module->AddInterfaceDescriptor(funcObj, definition->name, definition->interfaceId);
  if (code != 0) {
    return Fail(code);
  }
  if (definition->data != nullptr) {
    funcObj->SetInDataObj(definition->data);
  }
  TMacroRecord3* record = NewRecord<TMacroRecord3>();
  if (record == nullptr) {
    return Fail(COERR_MEMORY);
  }
  record->funcObj = funcObj;
  record->devFuncName = Text(v[4]);
  record->vdName = entry->name;
  record->jobId = v[7].udez;
  if (parameters != nullptr) {
    record->parameters = *parameters;
    Taken(parameters);
    delete parameters;
  }
  // The definition and the entry are released only after their names and data have been used; the
  // record was filled from entry->name above.
  Taken(definition);
  delete definition;
  Taken(entry);
  delete entry;
  return MakeItem(eMacroCreateFuncObj, record, result);
}

// Adds a communication object (164) or an operation (165) to an existing function object. The two
// share the adoption, the input data and the record; they differ in the descriptor made and in the
// output data, which only an operation has.
int16_t CParserManager::CreateMember(int32_t rule, TMacroSemantic* v, TMacroSemantic& result) {
  const bool operation = rule == 165;
  TVDEntry* entry = static_cast<TVDEntry*>(v[1].object);
  TMacroDefinition* definition = static_cast<TMacroDefinition*>(v[13].object);
  // The function object is found by the interface id in the definition, so it must have been added
  // to this module by an earlier statement; otherwise the parse fails here.
  INTERFACEDESCRIPTOR* funcObj = entry->module->GetInterfaceDescriptor(definition->interfaceId);
  if (funcObj == nullptr) {
    return Fail(COERR_MEMORY);
  }
  int16_t code = AdoptData(entry->driver, definition->data);
  // Output data is adopted only if the input data went well, so the first failing code is the one
  // reported.
  if (code == 0 && operation) {
    code = AdoptData(entry->driver, definition->outData);
  }
  if (code != 0) {
    return Fail(code);
  }
  // The descriptor of the communication object or operation, with its data.
  GDIDESCRIPTOR* descriptor = nullptr;
  if (operation) {
    OPERATIONDESCRIPTOR* made = nullptr;
    code = funcObj->AddOperationDescriptor(made, definition->name, definition->memberId);
    if (code == 0 && definition->outData != nullptr) {
      // Output data is set through the typed pointer, inside this branch, while input data is set
      // below through the common base for both kinds.
      made->SetOutDataObj(definition->outData);
    }
    descriptor = made;
  } else {
    COMOBJDESCRIPTOR* made = nullptr;
    code = funcObj->AddComObjDescriptor(made, definition->name, definition->memberId, definition->readOnly,
                                        definition->kind == eDefinitionParameter ? 1 : 0);
    descriptor = made;
  }
  if (code != 0) {
    return Fail(code);
  }
  if (definition->data != nullptr) {
    descriptor->SetInDataObj(definition->data);
  }
  TMacroRecord5* record = NewRecord<TMacroRecord5>();
  if (record == nullptr) {
    return Fail(COERR_MEMORY);
  }
  record->descriptor = descriptor;
  record->vdName = entry->name;
  record->devFuncName = Text(v[4]);
  record->objectName = Text(v[7]);
  record->jobId = v[10].udez;
  // Both objects were kept by earlier reductions. Every return above leaves them pending, so an
  // early exit needs no cleanup of its own.
  Taken(definition);
  delete definition;
  Taken(entry);
  delete entry;
  return MakeItem(operation ? eMacroCreateOperation : eMacroCreateComObj, record, result);
}
