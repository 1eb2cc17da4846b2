// The run control: the hand-over of an item between the caller and the run
// thread, the callbacks it passes on, and the execution of each item kind.
#include "RunControl.h"

#include <cstring>
#include <type_traits>

#include "COErr.h"
#include "EngineTestPoint.h"
#include "GDIData.h"
#include "GDIDescriptor.h"
#include "GDIDevFuncMember.h"
#include "GDIDeviceFunction.h"
#include "GDIDriver.h"
#include "LockOrder/LockOrder.h"

namespace {

// For the lock-order check the run thread holds its busy event while it
// runs an item, and the caller of the item waits for that hold.
constexpr const char* kItemRuns = "macro item of a run control";

// The driver's call time-out: a second less than the item's, so that a
// driver call that times out still ends the item in time.
uint32_t DriverTimeout(uint32_t itemTimeoutMs) {
  // An item limit of 5000 ms gives the driver 4000 ms. A limit of 1000 ms or less is passed on
  // whole, since subtracting would leave nothing or wrap the unsigned value round.
  return itemTimeoutMs > 1000 ? itemTimeoutMs - 1000 : itemTimeoutMs;
}

// Finds the connection, device function and member an item names; the code
// of the first that is missing. The connection and function found are held
// (GDIINSTANCE::Hold) until the statement lets go of them, so that a
// deletion on another thread frees nothing the statement still uses; one
// whose deletion the driver has taken on (retired) is not found.
int16_t FindConnection(GDIDRIVER* driver, const STRING& vdName, THeld<VDCONNECTION>& connection) {
  // Dropping the old hold first means that a failed search leaves the holder empty.
  connection.reset();
  if (driver == nullptr) {
    return COERR_VDCONNECTIONNOTFOUND;
  }
  VDCONNECTION* candidate = nullptr;
  // The walk starts from a null candidate and returns each connection already held. A match hands
  // that hold to the caller's holder; every other candidate is let go before the next step, so no
  // hold is left behind.
  while (driver->HoldNextVDConnection(candidate) == 0) {
    if (!candidate->IsRetired() && candidate->GetInstanceName() == vdName) {
      connection.reset(candidate);
      return 0;
    }
    candidate->LetGo();
  }
  return COERR_VDCONNECTIONNOTFOUND;
}

// The same walk over the device functions of one connection, which must not be null. The returned
// holder carries the hold the walk took; an empty one means that no function still in use has the
// name.
THeld<GDIDEVICEFUNCTION> DeviceFunctionIn(VDCONNECTION* connection, const STRING& name) {
  GDIDEVICEFUNCTION* candidate = nullptr;
  while (connection->HoldNextDeviceFunction(candidate) == 0) {
    if (!candidate->IsRetired() && candidate->GetInstanceName() == name) {
      return THeld<GDIDEVICEFUNCTION>(candidate);
    }
    candidate->LetGo();
  }
  return nullptr;
}

// Both holders belong to the caller and keep their objects as long as they live. If just the
// function is missing, the connection stays held until the caller's holder goes.
int16_t FindDeviceFunction(GDIDRIVER* driver, const STRING& vdName, const STRING& name,
                           THeld<VDCONNECTION>& connection, THeld<GDIDEVICEFUNCTION>& deviceFunction) {
  deviceFunction.reset();
  const int16_t found = FindConnection(driver, vdName, connection);
  if (found != 0) {
    return found;
  }
  deviceFunction = DeviceFunctionIn(connection.get(), name);
  return deviceFunction != nullptr ? int16_t{0} : COERR_DEVFUNCNOTFOUND;
}

// Walks communication objects or operations, chosen at compile time by the type of Member. The
// member comes back without a hold of its own, so the caller must keep the device function's
// holder alive while it uses it. A missing operation also gives COERR_COMOBJNOTFOUND.
template <typename Member>
int16_t FindMember(GDIDEVICEFUNCTION* deviceFunction, const STRING& name, Member*& member) {
  member = nullptr;
  Member* candidate = nullptr;
  int16_t step;
  if constexpr (std::is_same_v<Member, GDICOMOBJECT>) {
    step = deviceFunction->GetFirstComObject(candidate);
  } else {
    step = deviceFunction->GetFirstOperation(candidate);
  }
  while (step == 0 && candidate != nullptr) {
    // A communication object the driver deleted under a refused function
    // deletion stays, retired, until its function goes: its name is free.
    if (!candidate->IsRetired() && candidate->GetInstanceName() == name) {
      member = candidate;
      return 0;
    }
    if constexpr (std::is_same_v<Member, GDICOMOBJECT>) {
      step = deviceFunction->GetNextComObject(candidate);
    } else {
      step = deviceFunction->GetNextOperation(candidate);
    }
  }
  return COERR_COMOBJNOTFOUND;
}

// The connection, device function and member (communication object or
// operation) a record of kinds 7 to 10 names.
template <typename Record, typename Member>
int16_t FindNamedMember(Record* record, THeld<VDCONNECTION>& connection, THeld<GDIDEVICEFUNCTION>& deviceFunction,
                        Member*& member) {
  member = nullptr;
  const int16_t found =
      FindDeviceFunction(record->driver, record->vdName, record->devFuncName, connection, deviceFunction);
  return found != 0 ? found : FindMember(deviceFunction.get(), record->objectName, member);
}

// The device function of that instance name in any connection of the driver.
THeld<GDIDEVICEFUNCTION> FindDeviceFunctionAnywhere(GDIDRIVER* driver, const STRING& name) {
  // Goes through the connections in the driver's order and returns the first match, so if two
  // connections have a function of that name, the earlier one wins. The holder inside the loop
  // lets the connection go on each way out, the continue and the return included; only the
  // function stays held. The driver must not be null.
  VDCONNECTION* connection = nullptr;
  while (driver->HoldNextVDConnection(connection) == 0) {
    const THeld<VDCONNECTION> held(connection);
    if (connection->IsRetired()) {
      continue;
    }
    THeld<GDIDEVICEFUNCTION> found = DeviceFunctionIn(connection, name);
    if (found != nullptr) {
      return found;
    }
  }
  return nullptr;
}

// An instance name up to its first "[": element views are named
// "<container>[<index>]".
bool NameMatches(const STRING& instanceName, const STRING& name) {
  // An element view Pos[3] has the length 3 here, so it matches Pos but neither Po nor Pos[3].
  // Comparing the lengths is what rules out a mere prefix. Missing text counts as empty.
  const char* text = instanceName.AsCharPtr() != nullptr ? instanceName.AsCharPtr() : "";
  const char* bracket = std::strchr(text, '[');
  const size_t length = bracket != nullptr ? static_cast<size_t>(bracket - text) : std::strlen(text);
  const char* wanted = name.AsCharPtr() != nullptr ? name.AsCharPtr() : "";
  return std::strlen(wanted) == length && std::strncmp(text, wanted, length) == 0;
}

// The member of a struct or union (or the union's switch) of that name.
int16_t SelectMember(GDIDATA* node, const STRING& name, GDIDATA*& member) {
  // A search that ends without a match returns COERR_MEMORY, a failed member call its own code,
  // and a node that is neither struct nor union COCODE_NODE_MISSING. The member is null in all
  // these cases.
  member = nullptr;
  const int32_t type = node->GetDataType();
  if (type == dt_Struct) {
    uint32_t count = 0;
    int16_t code = node->GetStructMemberCount(count);
    for (uint32_t i = 0; code == 0 && i < count; ++i) {
      GDIDATA* candidate = nullptr;
      code = node->GetStructMember(i, candidate);
      if (code == 0 && candidate != nullptr && NameMatches(candidate->GetInstanceName(), name)) {
        member = candidate;
        return 0;
      }
    }
    return code != 0 ? code : COERR_MEMORY;
  }
  if (type == dt_Union) {
    GDIDATA* switchNode = nullptr;
    int16_t code = node->GetSwitchObj(switchNode);
    // The switch is tried before the members, so it wins over a member of the same name. In a
    // union written in a macro it is called Switch, the name CreateUnion gives it.
    if (code == 0 && switchNode != nullptr && NameMatches(switchNode->GetInstanceName(), name)) {
      member = switchNode;
      return 0;
    }
    uint32_t count = 0;
    // An error from GetSwitchObj is kept and skips the member walk.
    code = code != 0 ? code : node->GetUnionMemberCount(count);
    for (uint32_t i = 0; code == 0 && i < count; ++i) {
      GDIDATA* candidate = nullptr;
      int32_t label = 0;
      uint8_t isDefault = 0;
      code = node->GetUnionMember(i, candidate, label, isDefault);
      if (code == 0 && candidate != nullptr && NameMatches(candidate->GetInstanceName(), name)) {
        member = candidate;
        return 0;
      }
    }
    return code != 0 ? code : COERR_MEMORY;
  }
  return COCODE_NODE_MISSING;
}

// The node a parameter's path names, from the target.
int16_t ResolvePath(GDIDATA* target, TMacroParameter& parameter, GDIDATA*& leaf) {
  // Goes down from the target one path element at a time, first by name and then by index. With
  // the path Pos[2].x on an array Pos, the first element matches the array itself and steps to the
  // view Pos[2]; the second picks the member x there. An empty path gives the target.
  GDIDATA* node = target;
  const uint32_t count = parameter.path.CountElements();
  for (uint32_t i = 0; i < count; ++i) {
    TMacroPathElement element;
    if (parameter.path.Read(i, element) != 0) {
      return COERR_MEMORY;
    }
    // The path may begin with the node's own name: it stays on the node.
    if (!NameMatches(node->GetInstanceName(), element.name)) {
      GDIDATA* member = nullptr;
      const int16_t selected = SelectMember(node, element.name, member);
      if (selected != 0) {
        return selected;
      }
      node = member;
    }
    // A negative index takes no step into an element: the name alone has chosen the node. The view
    // reached by an index still carries its container's name up to the bracket, so a next path
    // element of that same name stays on the view and its index goes one level deeper.
    if (element.index >= 0) {
      const int32_t type = node->GetDataType();
      if (type != dt_Sequence && type != dt_Array) {
        return COCODE_NODE_MISSING;
      }
      GDIDATA* view = nullptr;
      const int16_t viewed = node->GetElementView(static_cast<uint32_t>(element.index), view);
      if (viewed != 0) {
        return viewed;
      }
      if (view == nullptr) {
        return COERR_MEMORY;
      }
      node = view;
    }
  }
  leaf = node;
  return 0;
}

// These numbers are kValueFuncObjRef and kValueFuncObjRef44 of ParserManagerActions.h and have to
// change with them. An enumerator name, kind 13 there, is not accepted as text here.
bool IsText(int32_t kind) {
  return kind == 14 || kind == 15;
}

// The value's bits for a leaf of size bytes: 16-bit kinds widen with their
// own signedness, every other kind gives its raw low bytes.
void ValueBits(const TMacroValue& value, uint32_t size, uint8_t* out) {
  // All 8 bytes are cleared whatever the size is, so the caller's buffer must be that large.
  std::memset(out, 0, 8);
  // Short -2 reaches a 4-byte leaf as -2, and unsigned short 65534 as 65534. A raw copy would take
  // the upper two bytes from a part of the union that a 16-bit value does not fill. A 2-byte leaf
  // needs no widening and takes the raw copy below.
  if (size >= 4 && (value.kind == dt_Short || value.kind == dt_UShort)) {
    const int32_t wide = value.kind == dt_Short ? int32_t{value.value.shortValue}
                                                : int32_t{static_cast<uint16_t>(value.value.shortValue)};
    std::memcpy(out, &wide, 4);
    return;
  }
  std::memcpy(out, &value.value, size > 8 ? 8 : size);
}

// Gives the integer and double kinds as a double; for every other kind numeric is false and the
// caller copies bits instead. Unsigned numbers sit in signed fields, and the casts restore them: a
// dt_ULong held as -1 becomes 4294967295.
double NumericValue(const TMacroValue& value, bool& numeric) {
  numeric = true;
  switch (value.kind) {
    case dt_Long:
      return value.value.longValue;
    case dt_ULong:
      return static_cast<uint32_t>(value.value.longValue);
    case dt_Short:
      return value.value.shortValue;
    case dt_UShort:
      return static_cast<uint16_t>(value.value.shortValue);
    case dt_Double:
      return value.value.doubleValue;
    default:
      numeric = false;
      return 0;
  }
}

// Reads the value as a 4-byte unsigned number. Going through ValueBits matters for 16-bit kinds:
// the unsigned short 40000, negative in its signed field, comes out as 40000.
uint32_t CountValue(const TMacroValue& value) {
  uint8_t bits[8];
  ValueBits(value, 4, bits);
  uint32_t count = 0;
  std::memcpy(&count, bits, 4);
  return count;
}

// Stores one value in the node its path led to, according to the type of that node and not of the
// value. Scalars are first built in a local buffer, so that the value of a union switch can go to
// its union instead of being written in place.
int16_t WriteLeaf(GDIDRIVER* driver, GDIDATA* leaf, const TMacroValue& value) {
  const int32_t type = leaf->GetDataType();
  switch (type) {
    case dt_Sequence:
      // For a sequence named without an index the value is its new number of elements, not data
      // for one of them.
      return leaf->SetCurrentSize(CountValue(value));
    case dt_Array: {
      if (!IsText(value.kind)) {
        return COCODE_WRONG_DATATYPE;
      }
      GDIDATA* element = nullptr;
      // Text fits only an array of dt_Char; any other element type is refused.
      if (leaf->GetElementTypeObj(element) != 0 || element == nullptr || element->GetDataType() != dt_Char) {
        return COCODE_INDEX_RANGE;
      }
      uint8_t* data = leaf->GetDataPtr();
      if (data == nullptr) {
        return COERR_MEMORY;
      }
      // Up to the array's length; terminated only where room is left.
      const uint32_t room = leaf->GetMaxElementNumber();
      // The length is limited to the text field itself. With room for 8, Hello is copied with a
      // zero after it, and the remaining bytes keep their contents; with room for 4, Hell is
      // stored without a zero.
      const size_t length = strnlen(value.value.text, sizeof value.value.text);
      const size_t copied = length < room ? length : room;
      std::memcpy(data, value.value.text, copied);
      if (copied < room) {
        data[copied] = '\0';
      }
      return 0;
    }
    case dt_DevFuncRef:
    case dt_DevFuncRef44: {
      if (!IsText(value.kind)) {
        return COCODE_WRONG_DATATYPE;
      }
      // A reference names a function of its value's own connection, where
      // it is resolved again; connecting data has none yet.
      VDCONNECTION* own = leaf->GetVDObj();
      const STRING name(value.value.text);
      // The holder keeps the function found in existence until SetDevFuncReference has returned.
      const THeld<GDIDEVICEFUNCTION> target =
          own != nullptr ? DeviceFunctionIn(own, name) : FindDeviceFunctionAnywhere(driver, name);
      return target != nullptr ? leaf->SetDevFuncReference(target.get()) : COERR_DEVFUNCNOTFOUND;
    }
    case dt_Struct:
    case dt_Union:
      return COCODE_WRONG_DATATYPE;
    default:
      break;
  }
  uint8_t bytes[8];
  uint32_t size = 0;
  switch (type) {
    case dt_Float:
    case dt_Double: {
      size = type == dt_Float ? 4 : 8;
      bool numeric = false;
      // Numbers are converted, so that long 3 is stored as 3.0; its plain bits would read as a
      // quite different floating-point value. Kinds NumericValue does not know are copied bit for
      // bit.
      const double number = NumericValue(value, numeric);
      if (numeric && type == dt_Float) {
        const float single = static_cast<float>(number);
        std::memcpy(bytes, &single, 4);
      } else if (numeric) {
        std::memcpy(bytes, &number, 8);
      } else {
        ValueBits(value, size, bytes);
      }
      break;
    }
    case dt_Char:
    case dt_Boolean:
    case dt_Octet:
      size = 1;
      // A number too large for the leaf loses its high bytes: long 300 is stored as 44. The 2-byte
      // types below behave the same way.
      ValueBits(value, size, bytes);
      break;
    case dt_Long:
    case dt_ULong:
      size = 4;
      ValueBits(value, size, bytes);
      break;
    case dt_Short:
    case dt_UShort:
    case dt_Enum:
      size = 2;
      ValueBits(value, size, bytes);
      break;
    default:
      return COCODE_WRONG_DATATYPE;
  }
  if (leaf->IsUnionSwitch()) {
    // The union lays its members out anew for the new selection.
    uint8_t switchValue[8] = {};
    // The buffer starts as zeros and takes at most the switch's own size, so a short value is
    // filled up with zeros and a longer one cut.
    const uint32_t switchSize = leaf->GetSize() <= 8 ? leaf->GetSize() : 8;
    std::memcpy(switchValue, bytes, size < switchSize ? size : switchSize);
    return leaf->GetParent()->SetSwitchValue(switchValue);
  }
  uint8_t* data = leaf->GetDataPtr();
  if (data == nullptr) {
    return COERR_MEMORY;
  }
  std::memcpy(data, bytes, size);
  return 0;
}

}  // namespace

// ------------------------------------------------------------ life

CMACRORUNCTRL::CMACRORUNCTRL(int32_t priority) : CThread("CMACRORUNCTRL", priority) {
  // Made with the object and not in OnActivate like the other events, so it does not depend on the
  // run thread having started.
  m_CallbackEvent.Create(nullptr, true, false, nullptr);
}

CMACRORUNCTRL::~CMACRORUNCTRL() {
  // The lock-order check knows the event by its address, which another object may get later.
  lockorder::Forget(&m_BusyEvent);
}

// Ends the run control for its owner, who must not use the pointer afterwards. m_Busy, read under
// the state lock, decides who deletes the object: the run thread if an item is handed over or
// running, otherwise this call, after the thread has stopped.
void CMACRORUNCTRL::Dispose(CMACRORUNCTRL* runControl) {
  if (runControl == nullptr) {
    return;
  }
  {
    CCritSecLock lock(runControl->m_StateLock);
    if (runControl->m_Busy) {
      // The run thread deletes it after the item; a sleep ends at once.
      runControl->m_Orphaned = true;
      runControl->m_WakeEvent.Set();
      return;
    }
  }
  bool timedOut = false;
  // The state lock is released by now. The run thread may need it on its way out, and it is a
  // member of the object deleted next.
  runControl->StopAndWait(kStopWaitMs, &timedOut, THREAD_EXIT_UNLOADED);
  delete runControl;
}

bool CMACRORUNCTRL::OnActivate() {
  // Run and ExecuteMacroItem use all four events, so the first one that cannot be made fails the
  // activation.
  return m_StartEvent.Create(nullptr, true, false, nullptr) && m_BusyEvent.Create(nullptr, true, false, nullptr) &&
         m_DoneEvent.Create(nullptr, true, false, nullptr) && m_WakeEvent.Create(nullptr, true, false, nullptr);
}

bool CMACRORUNCTRL::OnCancel() {
  // ExecuteMacroItem holds the same lock for its whole duration, so the events are not reset in
  // the middle of a hand-over.
  CCritSecLock lock(m_Lock);
  m_DoneEvent.Reset();
  m_BusyEvent.Reset();
  m_StartEvent.Reset();
  return true;
}

// ------------------------------------------------------------ hand-over

int16_t CMACRORUNCTRL::ExecuteMacroItem(TMacroItem* item, GDIERROR* error) {
  // Held for the whole call, so callers take turns and one item at a time is handed over. The
  // state lock is taken only for short stretches, because the run thread needs it to begin and to
  // end the very item this call waits for.
  CCritSecLock lock(m_Lock);
  if (error != nullptr) {
    std::memset(error, 0, sizeof *error);
  }
  if (item == nullptr || item->record == nullptr) {
    return COCODE_MACRO_SYNTAX;
  }
  {
    CCritSecLock state(m_StateLock);
    if (m_Busy) {
      // An earlier item outlived its time-out and still runs.
      return COERR_TIMEOUT;
    }
    m_Busy = true;
    // Only the item itself is copied; the record it points to is shared with the run thread. After
    // a time-out it must therefore be given up through ReleaseRecord and not deleted directly.
    m_Item = *item;
    // Cleared under the lock the run thread needs to begin. The signal of an earlier item thus
    // cannot end this wait, and the signal of this item cannot be wiped out.
    m_DoneEvent.Reset();
    m_StartEvent.Set();
  }
  EngineTestPoint(eTestPointMacroItemAwaited, this);
  lockorder::Wait(&m_BusyEvent, kItemRuns, lockorder::TMode::kExclusive,
                  lockorder::kOthersOnly | lockorder::kKindByName);
  // A time-out can turn out in three ways. The item ended just before the lock was taken: its
  // result is used as usual. It had not begun: it is withdrawn. It is running: it goes on, and
  // m_Busy stays set, so that further items are refused until it ends.
  if (!m_DoneEvent.Wait(m_TimeoutMs)) {
    CCritSecLock state(m_StateLock);
    if (m_Busy) {
      if (!m_Running) {
        // Not begun: it never will.
        m_StartEvent.Reset();
        m_Busy = false;
      }
      return COERR_TIMEOUT;
    }
  }
  // Ended in time: the run thread's record becomes the caller's.
  if (error != nullptr) {
    std::memcpy(error, &m_Error, sizeof *error);
  }
  return m_Result;
}

void CMACRORUNCTRL::ReleaseRecord(uint32_t kind, void* record) {
  {
    // Deletes the record at once, unless the run thread is working with it; then a note makes Run
    // delete it after the item. Run clears m_Running and looks at the note under this same lock,
    // so the record is deleted exactly once.
    CCritSecLock state(m_StateLock);
    if (m_Busy && m_Running && m_Item.record == record) {
      m_FreeRecord = true;
      m_FreeKind = kind;
      return;
    }
  }
  DeleteMacroRecord(kind, record);
}

uint32_t CMACRORUNCTRL::Run() {
  // Each round has three parts: take the item under the state lock, run it without the lock,
  // publish the outcome under the lock again. A true result of the wait means the thread is to
  // stop.
  while (!WaitForEventOrStop(&m_StartEvent, INFINITE_WAIT)) {
    TMacroItem item;
    {
      CCritSecLock state(m_StateLock);
      m_StartEvent.Reset();
      if (!m_Busy) {
        continue;  // withdrawn after its time-out
      }
      // From here on the item counts as begun: a time-out no longer withdraws it, and
      // ReleaseRecord puts off the deletion of its record.
      m_Running = true;
      m_BusyEvent.Set();
      item = m_Item;
    }
    lockorder::Acquired(&m_BusyEvent, kItemRuns, lockorder::TMode::kExclusive, lockorder::kKindByName);
    std::memset(&m_Error, 0, sizeof m_Error);
    // Runs without the state lock, so that Dispose, ReleaseRecord and a caller whose wait has
    // timed out can get in during a long driver call.
    const int16_t result = RunItem(item, &m_Error);
    lockorder::Released(&m_BusyEvent);
    bool orphaned;
    {
      CCritSecLock state(m_StateLock);
      m_Result = result;
      m_Running = false;
      m_Busy = false;
      if (m_FreeRecord) {
        m_FreeRecord = false;
        DeleteMacroRecord(m_FreeKind, item.record);
      }
      m_BusyEvent.Reset();
      // Set after the result is stored and m_Busy is cleared, because the waiting caller reads the
      // result as soon as it wakes.
      m_DoneEvent.Set();
      // Copied while the lock is held. The deletion itself has to wait until the lock, a member of
      // this object, has been released.
      orphaned = m_Orphaned;
    }
    if (orphaned) {
      // Nobody holds this object any more.
      delete this;
      // Leaves at once, since no member may be touched after the delete.
      return 0;
    }
  }
  return 0;
}

// ------------------------------------------------------------ callbacks

int16_t CMACRORUNCTRL::Forwarded() {
  // The common end of the callbacks. The event is set after the owner's callback has returned, so
  // whoever waits for it finds that work done. The answer is 0 whatever the owner's callback
  // returned.
  m_CallbackEvent.Set();
  return 0;
}

int16_t CMACRORUNCTRL::GDIECB_Accept(GDICOMOBJECT* comObject, GDIDATA* data) {
  // The pointer is loaded once into a local, so a change of m_pCallback by another thread between
  // the test and the call cannot put a null here. Without a callback only the event is signalled.
  // The callbacks that follow work the same way.
  if (CGDIENGINECALLBACK* callback = m_pCallback.load()) {
    callback->GDIECB_Accept(comObject, data);
  }
  return Forwarded();
}

int16_t CMACRORUNCTRL::GDIECB_CreateCO(GDICOMOBJECT* comObject, GDIERROR* error) {
  if (CGDIENGINECALLBACK* callback = m_pCallback.load()) {
    callback->GDIECB_CreateCO(comObject, error);
  }
  return Forwarded();
}

int16_t CMACRORUNCTRL::GDIECB_InformationReport(GDICOMOBJECT* comObject, GDIDATA* data) {
  if (CGDIENGINECALLBACK* callback = m_pCallback.load()) {
    callback->GDIECB_InformationReport(comObject, data);
  }
  return Forwarded();
}

int16_t CMACRORUNCTRL::GDIECB_CompleteCO(GDICOMOBJECT* comObject, GDIERROR* error) {
  if (CGDIENGINECALLBACK* callback = m_pCallback.load()) {
    callback->GDIECB_CompleteCO(comObject, error);
  }
  return Forwarded();
}

int16_t CMACRORUNCTRL::GDIECB_CompleteOP(GDIOPERATION* operation, GDIERROR* error) {
  if (CGDIENGINECALLBACK* callback = m_pCallback.load()) {
    callback->GDIECB_CompleteOP(operation, error);
  }
  return Forwarded();
}

int16_t CMACRORUNCTRL::GDIECB_DeleteCO(GDIINSTANCE* object, GDIERROR* error) {
  if (CGDIENGINECALLBACK* callback = m_pCallback.load()) {
    callback->GDIECB_DeleteCO(object, error);
  }
  return Forwarded();
}

int16_t CMACRORUNCTRL::GDIECB_CreateFO(GDIDEVICEFUNCTION* deviceFunction, GDIERROR* error) {
  if (CGDIENGINECALLBACK* callback = m_pCallback.load()) {
    callback->GDIECB_CreateFO(deviceFunction, error);
  }
  return Forwarded();
}

int16_t CMACRORUNCTRL::GDIECB_DeleteFO(GDIINSTANCE* object, GDIERROR* error) {
  if (CGDIENGINECALLBACK* callback = m_pCallback.load()) {
    callback->GDIECB_DeleteFO(object, error);
  }
  return Forwarded();
}

int16_t CMACRORUNCTRL::GDIECB_Exception(GDIINSTANCE* object, int16_t code) {
  if (CGDIENGINECALLBACK* callback = m_pCallback.load()) {
    callback->GDIECB_Exception(object, code);
  }
  return Forwarded();
}

int16_t CMACRORUNCTRL::GDIECB_Initiate(VDCONNECTION* connection, GDIERROR* error) {
  if (CGDIENGINECALLBACK* callback = m_pCallback.load()) {
    callback->GDIECB_Initiate(connection, error);
  }
  return Forwarded();
}

int16_t CMACRORUNCTRL::GDIECB_Conclude(GDIINSTANCE* object, GDIERROR* error) {
  if (CGDIENGINECALLBACK* callback = m_pCallback.load()) {
    callback->GDIECB_Conclude(object, error);
  }
  return Forwarded();
}

int16_t CMACRORUNCTRL::GDIECB_Ident(GDIINSTANCE* object, GDIERROR* error) {
  if (CGDIENGINECALLBACK* callback = m_pCallback.load()) {
    callback->GDIECB_Ident(object, error);
  }
  return Forwarded();
}

int16_t CMACRORUNCTRL::GDIECB_Status(GDIINSTANCE* object, GDIERROR* error) {
  if (CGDIENGINECALLBACK* callback = m_pCallback.load()) {
    callback->GDIECB_Status(object, error);
  }
  return Forwarded();
}

int16_t CMACRORUNCTRL::GDIECB_Cancel(GDIINSTANCE* object, GDIERROR* error) {
  if (CGDIENGINECALLBACK* callback = m_pCallback.load()) {
    callback->GDIECB_Cancel(object, error);
  }
  return Forwarded();
}

// ------------------------------------------------------------ items

int16_t CMACRORUNCTRL::RunItem(const TMacroItem& item, GDIERROR* error) {
  // Cleared before the driver is called, so that a signal left over from an earlier item is not
  // taken for one of this item.
  m_CallbackEvent.Reset();
  const bool teardown = item.kind == eMacroConclude || item.kind == eMacroDeleteFuncObj ||
                        item.kind == eMacroDeleteComObj || item.kind == eMacroAbort ||
                        item.kind == eMacroUnloadDriver;
  // With m_SkipTeardown set these items report success without any driver call, and the
  // connections, functions, objects and drivers they name stay as they are.
  if (teardown && m_SkipTeardown != 0) {
    return 0;
  }
  switch (item.kind) {
    case eMacroInitiate:
      return RunInitiate(static_cast<TMacroRecord1*>(item.record), error);
    case eMacroConclude:
    case eMacroAbort:
    case eMacroIdentify:
    case eMacroStatus:
    case eMacroTerminatePreparation: {
      auto* record = static_cast<TMacroRecord2*>(item.record);
      // Job number 0 means a synchronous call. Abort and the end of preparation pass no such flag
      // on, so their records are left alone.
      if (m_ForceSynchronous != 0 && item.kind != eMacroAbort && item.kind != eMacroTerminatePreparation) {
        record->jobId = 0;
      }
      const uint8_t async = record->jobId != 0 ? 1 : 0;
      THeld<VDCONNECTION> connection;
      const int16_t found = FindConnection(record->driver, record->vdName, connection);
      if (found != 0) {
        return found;
      }
      switch (item.kind) {
        case eMacroConclude:
          return record->driver->CloseVDConnection(connection.get(), async, error);
        case eMacroAbort:
          return connection->Abort(error);
        case eMacroIdentify:
          // The answer goes into a member and not a local, because it has to outlast this method
          // when the call is asynchronous. The same holds for the status below.
          return connection->Identify(&m_IdentResult, async, error);
        case eMacroStatus:
          return connection->VDStatus(&m_StatusResult, async, error);
        default:
          // eMacroTerminatePreparation is the one kind that gets here.
          return connection->GoToWorking(error);
      }
    }
    case eMacroCreateFuncObj:
    case eMacroDeleteFuncObj:
    case eMacroCreateComObj:
    case eMacroCreateOperation:
    case eMacroDeleteComObj:
    case eMacroRead:
      return RunMember(item.kind, item.record, error);
    case eMacroExecute:
      return RunExecute(static_cast<TMacroRecord8*>(item.record), error);
    case eMacroWrite:
      return RunWrite(static_cast<TMacroRecord8*>(item.record), error);
    case eMacroLoadDriverDCD:
    case eMacroLoadDriverDIT:
      return RunLoad(item.kind, static_cast<TMacroRecord15*>(item.record), error);
    case eMacroUnloadDriver: {
      GDIDRIVER* driver = static_cast<TMacroRecord15*>(item.record)->driver;
      return driver != nullptr ? driver->CloseDriver() : COCODE_NOT_LOADED;
    }
    case eMacroAutoTransitionOff:
      // For this kind and the next, the record pointer is the driver itself and not a record
      // structure.
      static_cast<GDIDRIVER*>(item.record)->ResetHoldConnections();
      return 0;
    case eMacroAutoTransitionOn:
      static_cast<GDIDRIVER*>(item.record)->SetHoldConnections();
      return 0;
    case eMacroSleep:
      // The end of the owner cuts a sleep short.
      m_WakeEvent.Wait(static_cast<TMacroRecord20*>(item.record)->milliseconds);
      return 0;
    // A kind not listed does nothing and counts as success.
    default:
      return 0;
  }
}

int16_t CMACRORUNCTRL::RunInitiate(TMacroRecord1* record, GDIERROR* error) {
  // The number is cleared in the record itself, so whoever reads the record afterwards also sees a
  // synchronous item.
  if (m_ForceSynchronous != 0) {
    record->jobId = 0;
  }
  const uint8_t async = record->jobId != 0 ? 1 : 0;
  GDIDRIVER* driver = record->driver;
  MODULEDESCRIPTOR* module = record->module;
  if (driver == nullptr || module == nullptr) {
    return COERR_MODULNOTFOUND;
  }
  const uint32_t moduleId = module->GetId();
  GDIINSTANCE* made = nullptr;
  // Module id 0 stands for the control VD. It takes no parameters and gets no macro id.
  if (moduleId == 0) {
    return driver->CreateCtrlVD(async, error, made);
  }
  // Only a negative code stops the item; a positive one lets the connection go ahead.
  int16_t result = driver->PrepareControlVD(error);
  if (result < 0) {
    return result;
  }
  GDIDATA* data = nullptr;
  // SetParameters makes the copy first and fills in the values afterwards. A wrong parameter
  // therefore fails with a copy already made, and it is deleted here.
  result = SetParameters(driver, module->GetInDataObj(), &record->parameters, data);
  if (result != 0) {
    driver->DeleteMember(data);
    return result;
  }
  result = driver->CreateVDConnection(moduleId, module->GetName(), record->vdName, async, made, error, data,
                                      ReportOwner());
  // SubstituteTransitionId later finds the connection by this number. A positive result counts as
  // well, as long as the driver has returned a connection.
  if (result >= 0 && made != nullptr) {
    static_cast<VDCONNECTION*>(made)->SetMacroId(record->transitionId);
  } else if (result < 0 && result != COERR_TIMEOUT) {
    // A failed connection keeps no data; after a time-out the driver may
    // still read it.
    driver->DeleteMember(data);
  }
  return result;
}

int16_t CMACRORUNCTRL::RunLoad(uint32_t kind, TMacroRecord15* record, GDIERROR* error) {
  GDIDRIVER* driver = record->driver;
  if (driver == nullptr) {
    return COCODE_NOT_LOADED;
  }
  // The first driver asked for is remembered even before its load has succeeded, and from then on
  // every other one is refused. The same driver may be loaded again.
  if (m_SingleDriver != 0) {
    if (m_pFirstDriver == nullptr) {
      m_pFirstDriver = driver;
    } else if (m_pFirstDriver != driver) {
      return COCODE_NOT_LOADED;
    }
  }
  const uint32_t timeoutMs = DriverTimeout(m_TimeoutMs);
  const uint8_t hold = driver->GetHoldConnections();
  if (kind == eMacroLoadDriverDCD) {
    return driver->LoadDriverWithDCD(record->dcdFile, record->driverFile, record->language, this, timeoutMs, hold,
                                     error, ReportOwner());
  }
  const char* version = record->gdiVersion.AsCharPtr() != nullptr ? record->gdiVersion.AsCharPtr() : "";
  // Index 0 stands for 4.2 and also for a missing or unknown text, where GdiVersionIndex would
  // give -1. Three characters are compared, so 4.3.1 still gives 1.
  int32_t index = 0;
  if (std::strncmp(version, "4.3", 3) == 0) {
    index = 1;
  } else if (std::strncmp(version, "4.4", 3) == 0) {
    index = 2;
  } else if (std::strncmp(version, "4.5", 3) == 0) {
    index = 3;
  }
  return driver->LoadDriverWithVersion(index, record->driverFile, record->ditFile, this, timeoutMs, hold, error,
                                       ReportOwner());
}

int16_t CMACRORUNCTRL::RunMember(uint32_t kind, void* recordPointer, GDIERROR* error) {
  // Declared ahead of the branches, so that both holds last until the driver call of whichever
  // branch runs has returned.
  THeld<VDCONNECTION> connection;
  THeld<GDIDEVICEFUNCTION> deviceFunction;
  if (kind == eMacroCreateFuncObj) {
    auto* record = static_cast<TMacroRecord3*>(recordPointer);
    if (m_ForceSynchronous != 0) {
      record->jobId = 0;
    }
    INTERFACEDESCRIPTOR* descriptor = record->funcObj;
    GDIDRIVER* driver = descriptor != nullptr ? descriptor->GetGDIDriverPtr() : nullptr;
    // A missing descriptor gives a null driver, which FindConnection refuses. Past this check both
    // can be used without further tests.
    int16_t result = FindConnection(driver, record->vdName, connection);
    if (result != 0) {
      return result;
    }
    GDIDATA* data = nullptr;
    // The copy is tied to the connection before the values are written, so that WriteLeaf looks up
    // a device function reference in this connection and not in the whole driver.
    result = SetParameters(driver, descriptor->GetInDataObj(), &record->parameters, data, connection.get());
    if (result != 0) {
      driver->DeleteMember(data);
      return result;
    }
    GDIDEVICEFUNCTION* made = nullptr;
    result = connection->CreateGDIDeviceFunctionById(descriptor->GetId(), descriptor->GetName(),
                                                     record->devFuncName, record->jobId != 0 ? 1 : 0, made, data,
                                                     error);
    // After a time-out the data is kept for the same reason as in RunInitiate.
    if (result < 0 && result != COERR_TIMEOUT) {
      driver->DeleteMember(data);
    }
    return result;
  }
  if (kind == eMacroDeleteFuncObj) {
    auto* record = static_cast<TMacroRecord4*>(recordPointer);
    if (m_ForceSynchronous != 0) {
      record->jobId = 0;
    }
    const int16_t found =
        FindDeviceFunction(record->driver, record->vdName, record->devFuncName, connection, deviceFunction);
    return found != 0 ? found
                      : connection->DeleteGDIDeviceFunction(deviceFunction.get(), record->jobId != 0 ? 1 : 0, error);
  }
  if (kind == eMacroCreateComObj || kind == eMacroCreateOperation) {
    auto* record = static_cast<TMacroRecord5*>(recordPointer);
    // An operation is only set up here, without an asynchronous form, so there is no job number to
    // clear for it.
    if (m_ForceSynchronous != 0 && kind == eMacroCreateComObj) {
      record->jobId = 0;
    }
    GDIDESCRIPTOR* descriptor = record->descriptor;
    GDIDRIVER* driver = descriptor != nullptr ? descriptor->GetGDIDriverPtr() : nullptr;
    int16_t result = FindDeviceFunction(driver, record->vdName, record->devFuncName, connection, deviceFunction);
    if (result != 0) {
      return result;
    }
    GDIDATA* data = nullptr;
    // No parameters are given at this point: the call only makes a data tree from the
    // descriptor's. Values follow with RunExecute or RunWrite.
    result = SetParameters(driver, descriptor->GetInDataObj(), nullptr, data);
    if (result != 0) {
      driver->DeleteMember(data);
      return result;
    }
    if (kind == eMacroCreateComObj) {
      auto* comDescriptor = static_cast<COMOBJDESCRIPTOR*>(descriptor);
      GDICOMOBJECT* comObject = nullptr;
      // The communication object takes the data, also when it fails.
      return deviceFunction->CreateGDIComObjById(descriptor->GetId(), descriptor->GetKind(), descriptor->GetName(),
                                                 record->objectName, record->jobId != 0 ? 1 : 0, comObject, data,
                                                 comDescriptor->IsReadOnly(), error);
    }
    GDIDATA* output = nullptr;
    // An operation needs a second tree for its output. If this one fails, the device function has
    // received neither, so both are deleted here.
    result = SetParameters(driver, static_cast<OPERATIONDESCRIPTOR*>(descriptor)->GetOutDataObj(), nullptr, output);
    if (result != 0) {
      driver->DeleteMember(data);
      driver->DeleteMember(output);
      return result;
    }
    GDIOPERATION* operation = nullptr;
    return deviceFunction->InitGDIOperationById(descriptor->GetId(), descriptor->GetName(), record->objectName,
                                                operation, data, output);
  }
  // GDIDELETECOMMOBJ, GDIREAD
  auto* record = static_cast<TMacroRecord7*>(recordPointer);
  if (m_ForceSynchronous != 0) {
    record->jobId = 0;
  }
  GDICOMOBJECT* comObject = nullptr;
  // The three names are looked up afresh for each item, so an object deleted since the last one is
  // reported as missing.
  const int16_t result = FindNamedMember(record, connection, deviceFunction, comObject);
  if (result != 0) {
    return result;
  }
  const uint8_t async = record->jobId != 0 ? 1 : 0;
  return kind == eMacroRead ? comObject->Read(async, error) : deviceFunction->DeleteGDIComObj(async, comObject, error);
}

int16_t CMACRORUNCTRL::RunExecute(TMacroRecord8* record, GDIERROR* error) {
  if (m_ForceSynchronous != 0) {
    record->jobId = 0;
  }
  THeld<VDCONNECTION> connection;
  THeld<GDIDEVICEFUNCTION> deviceFunction;
  GDIOPERATION* operation = nullptr;
  int16_t result = FindNamedMember(record, connection, deviceFunction, operation);
  if (result != 0) {
    return result;
  }
  // An operation without input data is executed directly, and parameters in the record are not
  // looked at.
  GDIDATA* input = operation->GetInDataObj();
  if (input != nullptr) {
    // The input tree exists already, so nothing is copied and the values go straight into the
    // operation's own data.
    result = SetParameters(record->driver, nullptr, &record->parameters, input);
    if (result != 0) {
      return result;
    }
    // The macro can name a connection only by its transition id, while this function needs the
    // handle. The exchange has to follow SetParameters, which writes the id into the input.
    if (connection->IsControlVD() && deviceFunction->GetId() == 2) {
      result = SubstituteTransitionId(record->driver, input);
      if (result != 0) {
        return result;
      }
    }
  }
  return operation->Execute(record->jobId != 0 ? 1 : 0, error);
}

int16_t CMACRORUNCTRL::SubstituteTransitionId(GDIDRIVER* driver, GDIDATA* input) {
  // Exchanges the first 4 bytes of the input in place: if the connection with macro id 7 has the
  // handle 31, the 7 becomes 31. The bytes go through memcpy, so the block needs no particular
  // alignment. Without a match the input stays unchanged and the operation is not executed.
  uint8_t* data = input->GetDataPtr();
  if (data == nullptr || input->GetSize() < 4) {
    return COERR_MEMORY;
  }
  uint32_t transitionId = 0;
  std::memcpy(&transitionId, data, 4);
  VDCONNECTION* connection = nullptr;
  while (driver->HoldNextVDConnection(connection) == 0) {
    const THeld<VDCONNECTION> held(connection);
    if (!connection->IsRetired() && connection->GetMacroId() == transitionId) {
      const uint32_t handle = connection->GetVDHandle();
      std::memcpy(data, &handle, 4);
      return 0;
    }
  }
  return COERR_VDCONNECTIONNOTFOUND;
}

// Fills the object's own write data and then sends it. A parameter that fails stops the item
// before the driver call, but the values written before it stay in the data.
int16_t CMACRORUNCTRL::RunWrite(TMacroRecord8* record, GDIERROR* error) {
  if (m_ForceSynchronous != 0) {
    record->jobId = 0;
  }
  THeld<VDCONNECTION> connection;
  THeld<GDIDEVICEFUNCTION> deviceFunction;
  GDICOMOBJECT* comObject = nullptr;
  int16_t result = FindNamedMember(record, connection, deviceFunction, comObject);
  if (result != 0) {
    return result;
  }
  GDIDATA* data = comObject->GetWriteDataObj();
  if (data == nullptr) {
    // Nothing to write: no driver call.
    return COCODE_NODE_MISSING;
  }
  result = SetParameters(record->driver, nullptr, &record->parameters, data);
  return result != 0 ? result : comObject->Write(record->jobId != 0 ? 1 : 0, error);
}

// ------------------------------------------------------------ parameters

int16_t CMACRORUNCTRL::SetParameters(GDIDRIVER* driver, GDIDATA* source, TMacroParameterList* parameters,
                                     GDIDATA*& target, VDCONNECTION* connection) {
  if (target == nullptr) {
    if (source == nullptr) {
      // Without a source there is nothing to fill: the target stays null, the parameters are not
      // read, and this still counts as success.
      return 0;
    }
    GDIDATA* copy = nullptr;
    if (driver == nullptr || driver->CreateEmptyData(copy) != 0 || copy == nullptr) {
      return COERR_MEMORY;
    }
    copy->CopyFrom(source);
    if (connection != nullptr) {
      copy->SetVDConnection(connection);
    }
    // Detached before the allocation, so that the copy gets a block of its own and the values
    // written later do not reach the source's data.
    copy->DetachFromBlock();
    if (copy->AllocateData() != 0) {
      driver->DeleteMember(copy);
      return COERR_MEMORY;
    }
    // Handed over before any value is written: from here on the caller has to delete the copy,
    // also when a parameter fails.
    target = copy;
  } else if (target->GetBoundDataPtr() == nullptr && target->AllocateData() != 0) {
    // Values bind into the tree's one block, never into a member's own.
    return COERR_MEMORY;
  }
  const uint32_t count = parameters != nullptr ? parameters->CountElements() : 0;
  for (uint32_t i = 0; i < count; ++i) {
    TMacroParameter parameter;
    if (parameters->Read(i, parameter) != 0) {
      return COERR_MEMORY;
    }
    GDIDATA* leaf = nullptr;
    // Each path is resolved just before its value is written, because an earlier parameter may
    // have resized a sequence or changed a union's selection. The order of the list therefore
    // matters: the size or the switch first, then the elements or members that depend on it.
    int16_t result = ResolvePath(target, parameter, leaf);
    if (result == 0) {
      result = WriteLeaf(driver, leaf, parameter.value);
    }
    if (result != 0) {
      return result;
    }
  }
  return 0;
}
