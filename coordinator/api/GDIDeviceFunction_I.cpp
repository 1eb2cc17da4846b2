/*
 * Implements two API objects for device functions: one that hands out the members an interface
 * description declares, and one bound to a live engine device function. The live object finds and
 * creates communication objects and operations through the engine, and pairs each engine member
 * with its API object through the member's external pointer. Deletion runs as separate steps (take
 * the objects, take the engine function, delete on the driver, end), so that a refusal comes
 * before anything is changed. m_ObjSave is held exclusively over a deletion, and the member
 * creation lock keeps two creations of one declaration apart.
 */
#include "GDIDeviceFunction_I.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "COErr.h"
#include "EngineTestPoint.h"
#include "GDIComObject_I.h"
#include "GDIDevFuncMember.h"
#include "GDIDeviceConnection_I.h"
#include "GDIDeviceFunction.h"
#include "GDIOperation_I.h"
#include "ObjectIterators_I.h"
#include "VDConnection.h"

namespace {

constexpr const char* kDeviceFunctionClass = "GDIDeviceFunction_I";

}  // namespace

// The interface is only referred to and not deleted here, so it must outlive this object. It may
// be null: the name is then empty and the declaration lists stay empty.
DCDDeviceFunction_I::DCDDeviceFunction_I(DCDParser::CInterface* interface) : m_pInterface(interface) {
  m_DCDFacade.SetDCDBaseItemPtr(this);
}

// When this runs for a live device function, the derived part is gone and has deactivated already.
// The second pass is harmless, because the iterators were set to null after their deletion.
DCDDeviceFunction_I::~DCDDeviceFunction_I() {
  // Waits for running methods before the members go.
  DCDDeviceFunction_I::Deactivate();
}

void DCDDeviceFunction_I::Deactivate() {
  DCDBaseItem_I::Deactivate();
  // The exclusive lock keeps holders of m_ObjSave out while the lists and iterators are taken
  // apart.
  CExclusiveLock lock(m_ObjSave);
  DeleteItems(m_Operations);
  DeleteItems(m_ComObjects);
  delete m_pComObjectIterator;
  m_pComObjectIterator = nullptr;
  delete m_pOperationIterator;
  m_pOperationIterator = nullptr;
}

template <class TItem>
void DCDDeviceFunction_I::DeleteItems(SharedMemory<TItem*>& list) {
  // The list holds bare pointers, so the items must be deleted before DeleteAll drops the entries.
  // Nothing is removed inside the loop, which keeps the count and the indexes right, and the list
  // lock keeps other threads from changing them meanwhile.
  CListLock<TItem*> listLock(list);
  const uint32_t count = list.CountElements();
  for (uint32_t i = 0; i < count; ++i) {
    TItem* item = nullptr;
    if (list.Read(i, item) == 0) {
      delete item;
    }
  }
  list.DeleteAll();
}

// The lists are made on the first request, one item per declaration in
// description order; an item that cannot be made ends the filling with
// -1003, and the iterator keeps what was made.
template <class TIterator, class TItem, class TDeclaration, class TFacade>
int16_t DCDDeviceFunction_I::HandOutDeclarations(TIterator*& own, SharedMemory<TItem*>& list,
                                                 bool (DCDParser::CInterface::*first)(TDeclaration*&),
                                                 bool (DCDParser::CInterface::*next)(TDeclaration*&,
                                                                                     const TDeclaration*),
                                                 TFacade*& out, const char* method) {
  CMethodFrame frame(this, __LINE__, "DCDDeviceFunction_I", method);
  if (!frame.IsActive()) {
    return COERR_INVALIDOBJECT;
  }
  // Two first requests at once must not both build the list.
  std::lock_guard<std::mutex> building(m_BuildLock);
  // The iterator also marks the list as built: it is set before the filling, so every later
  // request skips this block and gets the facade of the same iterator. The two pointers to
  // interface methods let one body serve both kinds of declaration.
  if (own == nullptr) {
    try {
      own = new (std::nothrow) TIterator(&list);
    } catch (int) {
      own = nullptr;  // its lock could not be made
    }
    if (own == nullptr) {
      return COERR_MEMORY;
    }
    list.Init(5, 1);
    TDeclaration* declaration = nullptr;
    // Without an interface the loop does not run and the caller gets an iterator over an empty
    // list. The current declaration is passed twice to the next method: as the place for the
    // answer and as the position to go on from.
    for (bool found = m_pInterface != nullptr && (m_pInterface->*first)(declaration); found;
         found = (m_pInterface->*next)(declaration, declaration)) {
      TItem* item = nullptr;
      // The nothrow new covers a lack of memory, and the catch covers a constructor that throws an
      // int. Both end as a null item and so as COERR_MEMORY.
      try {
        item = new (std::nothrow) TItem(declaration);
      } catch (int) {
        item = nullptr;
      }
      // An item the list did not take still belongs to this method and is deleted here. For a null
      // item the delete does nothing.
      if (item == nullptr || list.Add(item) == -1) {
        delete item;
        return COERR_MEMORY;
      }
    }
  }
  out = own->GetFacade();
  return 0;
}

int16_t DCDDeviceFunction_I::GDICOGetIdentifier(char (*identifier)[256]) {
  CMethodFrame frame(this, __LINE__, "DCDDeviceFunction_I", "GDICOGetIdentifier");
  if (!frame.IsActive()) {
    return COERR_INVALIDOBJECT;
  }
  // A null buffer is accepted and still answers 0. The parameter points to an array, so sizeof
  // gives the 256 bytes of the buffer and not the size of a pointer.
  if (identifier != nullptr) {
    const char* name = m_pInterface != nullptr ? m_pInterface->GetName() : nullptr;
    CopyBoundedText(*identifier, sizeof *identifier, Text(name));
  }
  return 0;
}

// Communication objects come from the interface's AttParam declarations, operations from its
// Operation declarations. Each kind has its own list and iterator, but both are built under the
// one m_BuildLock.
int16_t DCDDeviceFunction_I::GDICOGetDCDComObjIterator(DCDComObjectIterator*& iterator) {
  return HandOutDeclarations(m_pComObjectIterator, m_ComObjects, &DCDParser::CInterface::GetFirstAttParam,
                             &DCDParser::CInterface::GetNextAttParam, iterator, "GDICOGetDCDComObjIterator");
}

int16_t DCDDeviceFunction_I::GDICOGetDCDOperationIterator(DCDOperationIterator*& iterator) {
  return HandOutDeclarations(m_pOperationIterator, m_Operations, &DCDParser::CInterface::GetFirstOperation,
                             &DCDParser::CInterface::GetNextOperation, iterator,
                             "GDICOGetDCDOperationIterator");
}

// ------------------------------------------------------------ live device function

GDIDeviceFunction_I::GDIDeviceFunction_I(DCDParser::CInterface* interface) : DCDDeviceFunction_I(interface) {
  TraceCall(__LINE__, kDeviceFunctionClass, "GDIDeviceFunction_I");
  m_pGDIComObjectIterator = NewObject<GDIComObjectIterator_I>(this);
  m_pGDIOperationIterator = NewObject<GDIOperationIterator_I>(this);
  // Whichever iterator was made stays with the object and goes with its destruction. A creator
  // must ask for the creation status before it uses the object.
  if (m_pGDIComObjectIterator == nullptr || m_pGDIOperationIterator == nullptr) {
    // The creator deletes the object; the facade stays unbound.
    m_CreationStatus = COERR_MEMORY;
    TraceEarlyReturn(__LINE__, kDeviceFunctionClass, "GDIDeviceFunction_I");
    return;
  }
  m_Facade.SetDCDBaseItemPtr(this);
  TraceReturn(__LINE__, kDeviceFunctionClass, "GDIDeviceFunction_I");
}

// Destruction goes through the whole of Deactivate first, which may ask the driver to delete the
// function. An owner that wants the object gone without the driver has to detach it beforehand, as
// ReleaseWithEngineFunction does.
GDIDeviceFunction_I::~GDIDeviceFunction_I() {
  // Waits for running methods; the children and the engine function go.
  Deactivate();
  // A deletion that deactivated it left its iterators.
  delete m_pGDIComObjectIterator;
  m_pGDIComObjectIterator = nullptr;
  delete m_pGDIOperationIterator;
  m_pGDIOperationIterator = nullptr;
}

// Two things make the object inactive: its own deactivation, and an engine function that was
// retired beneath it. Before it is attached or after it is detached, only the first one counts.
bool GDIDeviceFunction_I::IsActivated() {
  CSharedLock lock(m_ObjSave);
  return DCDDeviceFunction_I::IsActivated() &&
         (m_pDeviceFunction == nullptr || !m_pDeviceFunction->IsRetired());
}

// Binds this object and its two iterators to the engine function, or unbinds them with null. Null
// does not reach back into the engine: a caller whose engine function lives on must clear that
// function's API object itself. The instance name is kept after unbinding, so that logs and name
// requests still have it.
void GDIDeviceFunction_I::Attach(GDIDEVICEFUNCTION* deviceFunction) {
  m_pDeviceFunction = deviceFunction;
  if (m_pGDIComObjectIterator != nullptr) {
    m_pGDIComObjectIterator->SetDevFunc(deviceFunction);
  }
  if (m_pGDIOperationIterator != nullptr) {
    m_pGDIOperationIterator->SetDevFunc(deviceFunction);
  }
  if (deviceFunction != nullptr) {
    // The external pointer is cast back to exactly this type where it is read, for example in
    // FacadeOfMemberFunction, so the pointer stored here must have that type too.
    deviceFunction->SetAPIObject(static_cast<GDIDeviceFunction_I*>(this));
    m_InstanceName = deviceFunction->GetInstanceName();
  }
}

void GDIDeviceFunction_I::ReleaseWithEngineFunction(void* object) {
  auto* function = static_cast<GDIDeviceFunction_I*>(object);
  {
    // The members go and the engine function is detached first, so that the Deactivate run by the
    // destructor finds no engine function and does not ask for its deletion. The lock lives inside
    // the object, hence the inner block: it must be released before the delete.
    CExclusiveLock lock(function->m_ObjSave);
    if (function->m_pDeviceFunction != nullptr) {
      function->DeleteMemberObjects();
      function->Attach(nullptr);
    }
  }
  delete function;
}

// Goes from the engine function to its connection and from there to the connection's API object.
// The answer is null when this object is inactive or detached, or when the connection has no API
// object.
GDIDeviceConnection* GDIDeviceFunction_I::GetParentObj() {
  TraceCall(__LINE__, kDeviceFunctionClass, "GetParentObj");
  GDIDeviceConnection* parent = nullptr;
  if (IsActivated() && m_pDeviceFunction != nullptr) {
    VDCONNECTION* connection = m_pDeviceFunction->GetVDObj();
    auto* object =
        connection != nullptr ? static_cast<GDIDeviceConnection_I*>(connection->GetExternObjPtr()) : nullptr;
    parent = object != nullptr ? object->GetFacade() : nullptr;
  }
  TraceReturn(__LINE__, kDeviceFunctionClass, "GetParentObj");
  return parent;
}

// Leads from an engine member to the API facade of the function that holds it. A missing member,
// function or API object gives null.
GDIDeviceFunction* GDIDeviceFunction_I::FacadeOfMemberFunction(GDIINSTANCE* member) {
  GDIINSTANCE* function = member != nullptr ? member->GetGDIDeviceFunctionObject() : nullptr;
  auto* object = function != nullptr ? static_cast<GDIDeviceFunction_I*>(function->GetExternObjPtr()) : nullptr;
  return object != nullptr ? object->GetDeviceFunctionFacade() : nullptr;
}

const char* GDIDeviceFunction_I::GetInstanceNameText() {
  return m_InstanceName.AsCharPtr();
}

// Answers an empty text, not null, when there is no engine function or no connection, so the
// result can go straight into a log context. It reads through the engine function and so has to be
// called before that is let go.
const char* GDIDeviceFunction_I::ConnectionNameText() {
  VDCONNECTION* connection = m_pDeviceFunction != nullptr ? m_pDeviceFunction->GetVDObj() : nullptr;
  return connection != nullptr ? Text(connection->GetInstanceName()) : "";
}

int16_t GDIDeviceFunction_I::GDICOGetInstanceName(char (*instanceName)[512]) {
  CMethodFrame frame(this, __LINE__, kDeviceFunctionClass, "GDICOGetInstanceName");
  if (!frame.IsActive()) {
    return COERR_INVALIDOBJECT;
  }
  if (instanceName != nullptr) {
    // While attached, the engine's name is given; after that, the copy Attach took.
    CopyBoundedText(*instanceName, sizeof *instanceName,
                    m_pDeviceFunction != nullptr ? Text(m_pDeviceFunction->GetInstanceName())
                                                 : Text(m_InstanceName));
  }
  return 0;
}

int16_t GDIDeviceFunction_I::GDICOGetComObjectIterator(GDIComObjectIterator*& iterator) {
  CMethodFrame frame(this, __LINE__, kDeviceFunctionClass, "GDICOGetComObjectIterator");
  if (!frame.IsActive()) {
    return COERR_INVALIDOBJECT;
  }
  // The iterator belongs to this object: each request gets the facade of the same one, and it is
  // deleted when the object is deactivated. On failure the caller's pointer is left as it was.
  if (m_pGDIComObjectIterator == nullptr) {
    return COERR_MEMORY;
  }
  iterator = m_pGDIComObjectIterator->GetFacade();
  return 0;
}

int16_t GDIDeviceFunction_I::GDICOGetOperationIterator(GDIOperationIterator*& iterator) {
  CMethodFrame frame(this, __LINE__, kDeviceFunctionClass, "GDICOGetOperationIterator");
  if (!frame.IsActive()) {
    return COERR_INVALIDOBJECT;
  }
  if (m_pGDIOperationIterator == nullptr) {
    return COERR_MEMORY;
  }
  iterator = m_pGDIOperationIterator->GetFacade();
  return 0;
}

template <class TMember, class TObject_I, class TMatch>
TObject_I* GDIDeviceFunction_I::FindMember(int16_t (GDIDEVICEFUNCTION::*first)(TMember*&),
                                           int16_t (GDIDEVICEFUNCTION::*next)(TMember*&), TMatch&& match) {
  // Walks the engine's members of one kind and answers the API object of the first one that
  // matches, or null. The engine's walk methods answer 0 as long as they found a member.
  if (m_pDeviceFunction == nullptr) {
    return nullptr;
  }
  TMember* member = nullptr;
  for (int16_t found = (m_pDeviceFunction->*first)(member); found == 0;
       found = (m_pDeviceFunction->*next)(member)) {
    // A member a macro run made is not handed out before the refresh gave
    // it an API object, nor one the driver deleted under a refused function
    // deletion: that one answers -1021 to every call, and its name and
    // declaration are free for a new object.
    auto* object = member != nullptr ? static_cast<TObject_I*>(member->GetExternObjPtr()) : nullptr;
    // The match comes last, so it is only called with a member that exists, has an API object and
    // is not retired; the callers' lambdas rely on that.
    if (object != nullptr && !member->IsRetired() && match(member)) {
      return object;
    }
  }
  return nullptr;
}

int16_t GDIDeviceFunction_I::GDICOGetComObjectByName(const char* instanceName, GDIComObject*& comObject) {
  CMethodFrame frame(this, __LINE__, kDeviceFunctionClass, "GDICOGetComObjectByName");
  if (!frame.IsActive()) {
    return COERR_INVALIDOBJECT;
  }
  // Looks for the instance name, by exact comparison, whereas the creation below looks for the
  // declaration name. The caller's pointer is written only when something was found.
  auto* found = FindMember<GDICOMOBJECT, GDIComObject_I>(
      &GDIDEVICEFUNCTION::GetFirstComObject, &GDIDEVICEFUNCTION::GetNextComObject, [&](GDICOMOBJECT* member) {
        return std::strcmp(Text(member->GetInstanceName()), Text(instanceName)) == 0;
      });
  if (found == nullptr) {
    return COERR_COMOBJNOTFOUND;
  }
  comObject = found->GetComObjectFacade();
  return 0;
}

int16_t GDIDeviceFunction_I::GDICOGetOperationByName(const char* instanceName, GDIOperation*& operation) {
  CMethodFrame frame(this, __LINE__, kDeviceFunctionClass, "GDICOGetOperationByName");
  if (!frame.IsActive()) {
    return COERR_INVALIDOBJECT;
  }
  auto* found = FindMember<GDIOPERATION, GDIOperation_I>(
      &GDIDEVICEFUNCTION::GetFirstOperation, &GDIDEVICEFUNCTION::GetNextOperation, [&](GDIOPERATION* member) {
        return std::strcmp(Text(member->GetInstanceName()), Text(instanceName)) == 0;
      });
  if (found == nullptr) {
    return COERR_OPERATIONNOTFOUND;
  }
  operation = found->GetOperationFacade();
  return 0;
}

std::unique_lock<CCheckedRecursiveMutex> GDIDeviceFunction_I::LockMemberCreation() {
  return LockPassingTestPoint(m_MemberCreationLock, eTestPointMemberCreationWaits, this);
}

std::unique_lock<CCheckedRecursiveMutex> GDIDeviceFunction_I::LockMemberCreationForCall() {
  // Inside a callback the thread must not wait here, since the creating thread could itself depend
  // on that callback coming to an end. The lock returned may therefore not be owned, and each
  // caller has to check owns_lock before it goes on.
  if (CApplicationCallback::IsRunningAny()) {
    return std::unique_lock<CCheckedRecursiveMutex>(m_MemberCreationLock, std::try_to_lock);
  }
  return LockMemberCreation();
}

namespace {

// A creation asked from inside a callback while another thread creates a
// member of the same function.
int16_t RefuseCreationBeside(const char* method, GDIERROR* error) {
  // The caller's error record is cleared, because the refusal comes from here and not from the
  // driver; only the return value tells of it.
  GDIERROR none;
  ClearGDIError(none);
  CopyGDIError(error, none);
  PrintGDIError(method, COERR_TIMEOUT, &none);
  return COERR_TIMEOUT;
}

}  // namespace

int16_t GDIDeviceFunction_I::GDICOCreateComObject(const char* name, const char* const instanceName,
                                                  GDICOMMTYPE commType, GDIComObject*& comObject, GDIERROR* error) {
  // Set to null before the first check, so that every early return leaves the caller without an
  // object.
  comObject = nullptr;
  CMethodFrame frame(this, __LINE__, kDeviceFunctionClass, "GDICOCreateComObject");
  if (!frame.IsActive() || m_pDeviceFunction == nullptr) {
    return COERR_INVALIDOBJECT;
  }
  // One object per declaration: whatever instance name is asked for, the
  // object made before is the answer, also one made beside this call.
  const std::unique_lock<CCheckedRecursiveMutex> creating = LockMemberCreationForCall();
  if (!creating.owns_lock()) {
    return RefuseCreationBeside("GDICOCreateComObject", error);
  }
  auto* existing = FindMember<GDICOMOBJECT, GDIComObject_I>(
      &GDIDEVICEFUNCTION::GetFirstComObject, &GDIDEVICEFUNCTION::GetNextComObject,
      [&](GDICOMOBJECT* member) { return std::strcmp(Text(member->GetName()), Text(name)) == 0; });
  if (existing != nullptr) {
    comObject = existing->GetComObjectFacade();
    return 0;
  }
  EngineTestPoint(eTestPointMemberCreationBegins, this);
  auto* created = NewObject<GDIComObject_I>();
  if (created == nullptr) {
    return COERR_MEMORY;
  }
  const int16_t status = created->GetCreationStatus();
  if (status != 0) {
    delete created;
    return status;
  }
  // Written before the engine is asked, so code that runs during the engine call can already see
  // the facade. The failure branches below take it back.
  comObject = created->GetComObjectFacade();

  GDIERROR local;
  ClearGDIError(local);
  GDICOMOBJECT* engineObject = nullptr;
  GDIDATA* input = nullptr;
  GDIDATA* output = nullptr;
  const int16_t result =
      m_pDeviceFunction->CreateGDIComObj(STRING(Text(name)), STRING(Text(instanceName)),
                                         commType == gdictASYNC ? 1 : 0, engineObject, input, output, &local);
  CopyGDIError(error, local);
  const TLogContext context{ConnectionNameText(), Text(m_InstanceName), "CO: ", Text(instanceName)};
  LogGDIError(context, "GDICOCreateComObject", local, result, Text(name));
  PrintGDIError("GDICOCreateComObject", result, &local);
  // Two results count as success: 0 for an object that was created, and 1 for a request that was
  // placed and is still to be completed. With anything else the API object goes unattached, so its
  // deletion has no engine object to deal with.
  if (result != 0 && result != 1) {
    comObject = nullptr;
    delete created;
    return result;
  }
  // The engine object is attached before the parameter objects are set, so that the deletion in
  // the failure branch below finds it.
  created->Attach(engineObject);
  if (created->SetParameterObjects(input, output) != 0) {
    // Its deletion deletes the engine object, once.
    comObject = nullptr;
    delete created;
    return COERR_MEMORY;
  }
  PrintCreationLine(result, "# GDIComObject <%s> successfully created.\n",
                    "# Request of [GDICOCreateComObject] <%s> successfully.\n", Text(name));
  return result;
}

int16_t GDIDeviceFunction_I::GDICOCreateOperation(const char* name, const char* const instanceName,
                                                  GDIOperation*& operation, GDIERROR* error) {
  operation = nullptr;
  // Operations are made inside the engine: the record stays zero.
  GDIERROR local;
  ClearGDIError(local);
  CopyGDIError(error, local);
  CMethodFrame frame(this, __LINE__, kDeviceFunctionClass, "GDICOCreateOperation");
  if (!frame.IsActive() || m_pDeviceFunction == nullptr) {
    return COERR_INVALIDOBJECT;
  }
  const std::unique_lock<CCheckedRecursiveMutex> creating = LockMemberCreationForCall();
  if (!creating.owns_lock()) {
    return RefuseCreationBeside("GDICOCreateOperation", error);
  }
  auto* existing = FindMember<GDIOPERATION, GDIOperation_I>(
      &GDIDEVICEFUNCTION::GetFirstOperation, &GDIDEVICEFUNCTION::GetNextOperation,
      [&](GDIOPERATION* member) { return std::strcmp(Text(member->GetName()), Text(name)) == 0; });
  // As with communication objects, the declaration name decides: a second request for the same
  // operation under another instance name gets the first object and 0.
  if (existing != nullptr) {
    operation = existing->GetOperationFacade();
    return 0;
  }
  EngineTestPoint(eTestPointMemberCreationBegins, this);
  auto* created = NewObject<GDIOperation_I>();
  if (created == nullptr) {
    return COERR_MEMORY;
  }
  const int16_t status = created->GetCreationStatus();
  if (status != 0) {
    delete created;
    return status;
  }
  operation = created->GetOperationFacade();

  GDIOPERATION* engineOperation = nullptr;
  GDIDATA* input = nullptr;
  GDIDATA* output = nullptr;
  // There is neither a communication type nor an error record here, because this call only sets
  // the operation up inside the engine.
  const int16_t result = m_pDeviceFunction->InitGDIOperation(STRING(Text(name)), STRING(Text(instanceName)),
                                                             engineOperation, input, output);
  const TLogContext context{ConnectionNameText(), Text(m_InstanceName), "OP: ", Text(instanceName)};
  LogGDIError(context, "GDICOCreateOperation", local, result, Text(name));
  PrintGDIError("GDICOCreateOperation", result, &local);
  if (result != 0 && result != 1) {
    operation = nullptr;
    delete created;
    return result;
  }
  created->Attach(engineOperation);
  if (created->SetParameterObjects(input, output) != 0) {
    // The engine operation stays with its device function, without an API
    // object.
    operation = nullptr;
    // The engine operation outlives the API object, so its pointer must be cleared before the
    // delete or it would lead to freed memory. FindMember passes over it from then on, and a later
    // request for this name asks the engine again.
    if (engineOperation != nullptr) {
      engineOperation->SetAPIObject(nullptr);
    }
    delete created;
    return COERR_MEMORY;
  }
  PrintCreationLine(result, "# GDIOperation <%s> successfully created.\n",
                    "# Request of [GDICOCreateOperation] <%s> successfully.\n", Text(name));
  return result;
}

// Collects every member that has an API object, registered or still being created. The engine
// function must be attached, since it is used without a check.
std::vector<GDIDeviceFunction_I::TMemberObject> GDIDeviceFunction_I::Members() {
  std::vector<TMemberObject> members;
  // Those whose creation the driver has not completed are taken first:
  // each is still pending, or registered since and walked below.
  const std::vector<THeld<GDICOMOBJECT>> creating = m_pDeviceFunction->HoldCreatingComObjects();
  GDICOMOBJECT* comObject = nullptr;
  for (int16_t found = m_pDeviceFunction->GetFirstComObject(comObject); found == 0;
       found = m_pDeviceFunction->GetNextComObject(comObject)) {
    auto* object = comObject != nullptr ? static_cast<GDIComObject_I*>(comObject->GetExternObjPtr()) : nullptr;
    if (object != nullptr) {
      members.push_back(TMemberObject{comObject, object});
    }
  }
  GDIOPERATION* operation = nullptr;
  for (int16_t found = m_pDeviceFunction->GetFirstOperation(operation); found == 0;
       found = m_pDeviceFunction->GetNextOperation(operation)) {
    auto* object = operation != nullptr ? static_cast<GDIOperation_I*>(operation->GetExternObjPtr()) : nullptr;
    if (object != nullptr) {
      members.push_back(TMemberObject{operation, object});
    }
  }
  for (const THeld<GDICOMOBJECT>& pending : creating) {
    auto* object = static_cast<GDIComObject_I*>(pending->GetExternObjPtr());
    // A communication object may register between the two steps and then appear in both. Say A and
    // B are pending and A registers before the walk: the walk adds A, and this loop adds only B.
    // Without the check A's API object would be disposed of twice.
    const bool walked = std::any_of(members.begin(), members.end(), [&](const TMemberObject& member) {
      return member.engineObject == pending.get();
    });
    if (object != nullptr && !walked) {
      members.push_back(TMemberObject{pending.get(), object, pending.get()});
    }
  }
  return members;
}

void GDIDeviceFunction_I::ReleaseMembers(void* members) {
  for (const TMemberObject& member : *static_cast<std::vector<TMemberObject>*>(members)) {
    // Only members taken from the pending ones carry this pointer. They are retired here, while
    // registered members are left to the deletion of their function.
    if (member.pending != nullptr) {
      member.pending->Retire();
    }
    // The engine member is detached first, so that nothing reaches the API object through it once
    // that is disposed of.
    member.engineObject->SetAPIObject(nullptr);
    CDeferredFrees::Dispose(member.object);
  }
}

void GDIDeviceFunction_I::DeleteMemberObjects() {
  std::vector<TMemberObject> members = Members();
  ReleaseMembers(&members);
}

// Deletes a single function with the steps of CDeletion; the first step that fails skips the rest,
// but End runs in every case to give back or finish what was taken. Without an engine function
// each step answers 0, and End merely deactivates the object.
int16_t GDIDeviceFunction_I::DeleteDevFunc(GDICOMMTYPE commType, GDIERROR* error) {
  TraceCall(__LINE__, kDeviceFunctionClass, "DeleteDevFunc");
  CDeletion deletion(*this);
  int16_t result = deletion.TakeObjects();
  if (result == 0) {
    // The connection's call step is held from the taking of the engine function until the driver
    // has answered, and is released before End.
    auto step = m_pDeviceFunction != nullptr ? m_pDeviceFunction->GetVDObj()->LockCallStep()
                                             : std::unique_lock<CCheckedRecursiveMutex>();
    result = deletion.TakeEngine(error);
    if (result == 0) {
      result = deletion.DeleteOnDriver(commType, error);
    }
  }
  result = deletion.End(result, false, error);
  TraceReturn(__LINE__, kDeviceFunctionClass, "DeleteDevFunc");
  return result;
}

GDIDeviceFunction_I::CDeletion::CDeletion(GDIDeviceFunction_I& function) : m_function(function) {
  ClearGDIError(m_local);
  g_MonitorLog.LogMessage("GDIDeviceFunction::GDICODeleteDeviceFunction", "Start");
  // Held until the destructor, so that no other thread gets at the object between the steps.
  function.m_ObjSave.LockExclusive(true);
}

// A deletion dropped before End, for instance because another function refused, gives back the
// engine function and the communication objects here. After End the object list is already empty.
// The lock goes last.
GDIDeviceFunction_I::CDeletion::~CDeletion() {
  GDIDEVICEFUNCTION::GiveUpDeletion(m_taken);
  LetGoOfObjects(this);
  m_function.m_ObjSave.UnLockExclusive();
}

int16_t GDIDeviceFunction_I::CDeletion::TakeObjects() {
  // Asked under the exclusive lock, because the object may have been deactivated while this call
  // waited for it.
  if (!m_function.m_bObjActivated) {
    return COERR_INVALIDOBJECT;
  }
  GDIDEVICEFUNCTION* const function = m_function.m_pDeviceFunction;
  if (function == nullptr) {
    return 0;
  }
  // Set before the walk, so that End can name the function in the log even when a busy object
  // refuses the deletion.
  m_objectsTaken = true;
  // A busy communication object (a read or a write runs on it) refuses the
  // deletion here, before anything goes.
  GDICOMOBJECT* comObject = nullptr;
  for (int16_t found = function->GetFirstComObject(comObject); found == 0;
       found = function->GetNextComObject(comObject)) {
    auto* object =
        comObject != nullptr ? static_cast<GDIComObject_I*>(comObject->GetExternObjPtr()) : nullptr;
    if (object == nullptr || comObject->IsRetired()) {
      continue;
    }
    GDICOMOBJECT* engineObject = nullptr;
    // Objects taken before the refusal stay in m_objects and are let go by End. With A, B and C,
    // and B busy, only A is in the list and is given back; C was never touched.
    if (!object->TakeForFunctionDeletion(engineObject)) {
      return COERR_OBJECTLOCKED;
    }
    m_objects.push_back(object);
    // Objects for which an engine object is handed back are passed to the engine in TakeEngine, as
    // those to be deleted ahead of the function.
    if (engineObject != nullptr) {
      const STRING text = engineObject->GetName() + STRING(" ") + engineObject->GetInstanceName();
      g_MonitorLog.LogMessage("GDICODeleteDeviceFunction deletes CO: ", Text(text));
      m_deleteFirst.push_back(engineObject);
    }
  }
  // The members' objects go, once the engine takes the deletion on, while
  // their engine objects are still there.
  m_members = m_function.Members();
  return 0;
}

int16_t GDIDeviceFunction_I::CDeletion::TakeEngine(GDIERROR* error) {
  GDIDEVICEFUNCTION* const function = m_function.m_pDeviceFunction;
  if (function == nullptr) {
    return 0;
  }
  ClearGDIError(m_local);
  const int16_t result = function->TakeForDeletion(m_taken, &m_local, m_deleteFirst);
  CopyGDIError(error, m_local);
  return result;
}

// Needs a successful TakeEngine before it, since it works on what that step put into m_taken.
int16_t GDIDeviceFunction_I::CDeletion::DeleteOnDriver(GDICOMMTYPE commType, GDIERROR* error) {
  GDIDEVICEFUNCTION* const function = m_function.m_pDeviceFunction;
  if (function == nullptr) {
    return 0;
  }
  ClearGDIError(m_local);
  const int16_t result = function->DeleteTakenOnDriver(m_taken, commType == gdictASYNC ? 1 : 0, &m_local);
  CopyGDIError(error, m_local);
  return result;
}

void GDIDeviceFunction_I::CDeletion::LetGoOfObjects(void* deletion) {
  auto* self = static_cast<CDeletion*>(deletion);
  for (GDIComObject_I* object : self->m_objects) {
    GDICOMOBJECT* const engineObject = object->GetEngineObject();
    // True only for an object this deletion was to delete first and whose engine object is no
    // longer valid. A null engine object is never in m_deleteFirst, so the validity call after the
    // search is not reached with null.
    const bool deletedNow = std::find(self->m_deleteFirst.begin(), self->m_deleteFirst.end(), engineObject) !=
                                self->m_deleteFirst.end() &&
                            engineObject->IsObjectValid() == 0;
    // The first value says that the engine object is gone in whatever way, the second that this
    // deletion did it. An object still valid and not retired gets false and false, one retired but
    // still valid gets true and false, and one just deleted gets true and true.
    object->LetGoAfterFunctionDeletion(
        engineObject == nullptr || engineObject->IsObjectValid() == 0 || engineObject->IsRetired(),
        deletedNow);
  }
  self->m_objects.clear();
}

void GDIDeviceFunction_I::CDeletion::ReleaseMembersTaken(void* deletion) {
  auto* self = static_cast<CDeletion*>(deletion);
  // The objects taken are also among the members, so they must be let go before ReleaseMembers
  // disposes of them.
  LetGoOfObjects(self);
  ReleaseMembers(&self->m_members);
}

int16_t GDIDeviceFunction_I::CDeletion::End(int16_t result, bool retire, GDIERROR* error) {
  GDIDeviceFunction_I& function = m_function;
  STRING op("OP: INVALID");
  STRING fo("FO: INVALID");
  STRING vd("VD: INVALID");
  // The names are collected before the engine function is let go below, because the connection's
  // name is read through it. For an instance name "F1" the text becomes "FO: F1"; a deletion that
  // never got to take its objects is logged with the INVALID texts.
  if (function.m_pDeviceFunction != nullptr && m_objectsTaken) {
    fo = STRING("FO: ") + function.m_InstanceName;
    if (g_MonitorLog.GetStartCount() != 0) {
      vd = STRING("VD: ") + STRING(function.ConnectionNameText());
      op = STRING("");
    }
  }
  if (m_taken.function != nullptr && (result == 0 || result == 1)) {
    // Attached until the engine takes the deletion on: the engine function
    // then lets go of this object, which the connection deletes now, and
    // until then a "ClearAllObject" keeps the function for it.
    GDIDEVICEFUNCTION::EndTakenDeletion(m_taken, TDeletionLetGo{&ReleaseMembersTaken, this}, retire);
  } else {
    GDIDEVICEFUNCTION::GiveUpDeletion(m_taken);
  }
  // Serves the ways that did not run the callback, such as a refusal; after the callback the list
  // is empty and nothing happens.
  LetGoOfObjects(this);
  if (result != 0) {
    CopyGDIError(error, m_local);
  }
  g_MonitorLog.LogError(vd, fo, op, "GDICODeleteDeviceFunction - ", &m_local, result, nullptr);
  if (result == 0 || result == 1) {
    // Only a function to be retired that the driver deleted at once keeps its object attached, for
    // its connection to release later. With retire false, or with result 1, the object is detached
    // and deactivated here.
    if (!(retire && result == 0)) {
      function.Attach(nullptr);
      // Its owner deletes it next: a call waiting at its lock answers
      // -1021 from now on.
      function.m_bObjActivated = false;
    }
    PrintCreationLine(result, "# DeviceFunction <%s> successfully deleted.\n",
                      "# Request of [DeleteDeviceFunction] <%s> successfully.\n", Text(fo));
  }
  return result;
}

void GDIDeviceFunction_I::Deactivate() {
  TraceCall(__LINE__, kDeviceFunctionClass, "Deactivate");
  {
    CSharedLock lock(m_ObjSave);
    // The flag itself is asked and not IsActivated, which also answers false for a retired engine
    // function: such an object still has members and iterators to release below.
    if (!m_bObjActivated) {
      // The shared lock is released before the wait, so that calls still on their way out are not
      // held up by it.
      lock.Release();
      AwaitLeaving();
      TraceReturn(__LINE__, kDeviceFunctionClass, "Deactivate");
      return;
    }
  }
  DCDDeviceFunction_I::Deactivate();
  CExclusiveLock lock(m_ObjSave);
  if (m_pDeviceFunction != nullptr) {
    // The members' API objects go while the engine members still exist, since each one has to be
    // detached from its engine object.
    DeleteMemberObjects();
    const TLogContext context{ConnectionNameText(), Text(m_InstanceName), nullptr, nullptr};
    GDIERROR local;
    ClearGDIError(local);
    // A function the engine deleted already (retired) is its connection's
    // to release. A deletion the engine takes on lets go of this object
    // itself; one that fails leaves the function to its connection.
    if (m_pDeviceFunction->IsRetired()) {
      m_pDeviceFunction->SetAPIObject(nullptr);
    } else {
      // The 0 asks for a synchronous deletion; elsewhere 1 is passed for gdictASYNC.
      const int16_t result = m_pDeviceFunction->DeleteGDIDeviceFunction(0, &local);
      LogGDIError(context, "DeleteGDIDeviceFunction", local, result, nullptr);
      if (result != 0 && result != 1) {
        m_pDeviceFunction->SetAPIObject(nullptr);
      }
    }
    // Also takes the engine function away from the two iterators, which are deleted next under the
    // same exclusive lock.
    Attach(nullptr);
  }
  delete m_pGDIComObjectIterator;
  m_pGDIComObjectIterator = nullptr;
  delete m_pGDIOperationIterator;
  m_pGDIOperationIterator = nullptr;
  TraceReturn(__LINE__, kDeviceFunctionClass, "Deactivate");
}
