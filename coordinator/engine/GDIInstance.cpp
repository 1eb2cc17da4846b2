/*
 * Keeps the state the engine's objects have in common and carries their calls to the driver's
 * order thread. A call goes through CallDriver or CallDriverDeleting, which number an asynchronous
 * job, hand it to the thread and turn the answer into a result code and an error record.
 * Completions come back through DecideCompletion and CallLocalComplete, which keep, drop or
 * deliver them depending on whether a deletion runs. Three mechanisms guard an object's life: the
 * lock m_ObjSave with its validity state, the counted holds under m_HoldLock, and m_Lifetime
 * together with the deletion fields under m_OwnDeletionLock. A teardown invalidates the object
 * under the exclusive lock, so code that takes the shared lock has to ask for validity afterwards.
 */
#include "GDIInstance.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include "COErr.h"
#include "EngineTestPoint.h"
#include "EngineText.h"
#include "GDIData.h"
#include "GDIDriver.h"
#include "LockOrder/LockOrder.h"
#include "OrderThread.h"
#include "VDConnection.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

constexpr int32_t kWaitSlice = 50;

// The holds the thread has taken and not let go, by object: a destructor
// that runs on the holding thread does not wait for them.
thread_local std::vector<std::pair<const GDIINSTANCE*, int32_t>> t_Holds;

// Gives t_Holds.end() when the calling thread has no hold on the object. The pointer is compared
// and not followed, so it may be that of an object already destroyed. The iterator is good until
// the next insertion into or removal from t_Holds.
std::vector<std::pair<const GDIINSTANCE*, int32_t>>::iterator HoldOfThread(const GDIINSTANCE* object) {
  return std::find_if(t_Holds.begin(), t_Holds.end(),
                      [object](const std::pair<const GDIINSTANCE*, int32_t>& hold) { return hold.first == object; });
}

}  // namespace

// Waits for the shared lock and takes it whether or not the object is still valid. The user of the
// guard therefore asks IsValid before touching the object's state, as DoCancel does.
CInstanceSharedLock::CInstanceSharedLock(GDIINSTANCE& object) : m_object(object) {
  m_object.LockNonExclusive(true);
}

CInstanceSharedLock::~CInstanceSharedLock() {
  m_object.UnLockNonExclusive();
}

bool CInstanceSharedLock::IsValid() const {
  return m_object.IsObjectValid() != 0;
}

// Without an instance name the lock gets a fixed debug name. Each constructor sets that name
// before Construct, which builds the lock-order names from it.
GDIINSTANCE::GDIINSTANCE(int32_t kind, GDIDRIVER* driver)
    : m_Kind(kind), m_ObjSave("Engine", kWaitSlice), m_pDriver(driver) {
  m_ObjSave.SetDebugName(STRING("Typ_GDIINSTANCE"));
  Construct();
}

GDIINSTANCE::GDIINSTANCE(const STRING& name, const STRING& instanceName, int32_t kind, GDIDRIVER* driver)
    : m_Name(name),
      m_InstanceName(instanceName),
      m_Kind(kind),
      m_ObjSave("Engine", kWaitSlice),
      m_pDriver(driver) {
  m_ObjSave.SetDebugName(m_InstanceName);
  Construct();
}

GDIINSTANCE::GDIINSTANCE(uint32_t id, const STRING& instanceName, int32_t kind, GDIDRIVER* driver)
    : m_InstanceName(instanceName),
      m_Kind(kind),
      m_ObjSave("Engine", kWaitSlice),
      m_pDriver(driver),
      m_Id(id) {
  m_ObjSave.SetDebugName(m_InstanceName);
  Construct();
}

// Second half of the constructors. The result tree is made through the driver, so an object
// without one gets none, and neither does a kind above eKindOperation.
void GDIINSTANCE::Construct() {
  if constexpr (lockorder::kOn) {
    lockorder::Name(&m_ObjSave, LockOrderName().c_str(), (std::string(LockOrderKind()) + " lock").c_str());
    lockorder::Name(&m_Holds, HoldsName().c_str(), ("holds of a " + std::string(LockOrderKind())).c_str());
    // A completion's try of the lock gives up while the object is in
    // deletion on the driver.
    lockorder::Yields(
        &m_ObjSave,
        [](const void* object) { return static_cast<const GDIINSTANCE*>(object)->IsInDeletionOnDriver(); },
        this);
  }
  // A queue that cannot be made stays uninitialised: its pushes fail quietly.
  m_LocalCompletes.Init(1, 1);
  if (m_Kind <= eKindOperation && m_pDriver != nullptr) {
    BuildResultTree();
  }
}

// Builds the struct that receives a driver call's result: three shorts and one address. On success
// the caller owns the tree and members points at its four nodes; after a null return the entries
// of members must not be used, as they may name deleted nodes.
GDIDATA* GDIINSTANCE::BuildResultStruct(GDIDRIVER* driver, const STRING& instanceName, GDIDATA* members[4]) {
  GDIDATA* tree = nullptr;
  if (driver->CreateDataTypeStruct(STRING("Result"), instanceName, tree) != 0) {
    return nullptr;
  }
  // The caller owns the tree; the driver's map must not delete it too.
  driver->RemoveMember(tree);
  // The driver's version decides just the type name and instance name of the fourth member. Its
  // slot is the same in the three cases, an address.
  const char* fourthName = "char*";
  const char* fourthInstance = "pszzInsTxt";
  if (driver->IsVersion42() != 0) {
    fourthName = "APIHND";
    fourthInstance = "ptr";
  } else if (driver->IsVersion44_45() != 0) {
    fourthName = "A_INT8*";
    fourthInstance = "pvAddInfo";
  }
  const struct {
    const char* name;
    const char* instanceName;
  } names[] = {{"", "qual"}, {"", "grade"}, {"", "code"}, {fourthName, fourthInstance}};
  for (size_t i = 0; i < 4; ++i) {
    const int16_t made =
        i < 3 ? driver->CreateDataTypeShort(STRING(names[i].name), STRING(names[i].instanceName), members[i])
              : driver->CreateDataTypeULong(STRING(names[i].name), STRING(names[i].instanceName), members[i]);
    if (made != 0) {
      delete tree;
      return nullptr;
    }
    driver->RemoveMember(members[i]);
    if (i == 3) {
      // The text list is an address: an 8-byte slot, not a 32-bit word.
      members[i]->SetDataType(dt_PointerSlot);
      members[i]->UpdateSize();
    }
    // A node the struct refused belongs neither to the tree nor to the driver's map any more, so
    // it is deleted by itself before the tree.
    if (tree->AddStructMember(members[i]) != 0) {
      delete members[i];
      delete tree;
      return nullptr;
    }
  }
  tree->SetFixedLayout(8);
  return tree;
}

// The object's address makes the instance name unique among living objects. The buffer is large
// enough: 12 characters of prefix, at most 20 digits of a 64-bit address and the terminator make
// 33 of 40 bytes. If the data cannot be allocated, the tree stays with the object and no result
// reference is made.
void GDIINSTANCE::BuildResultTree() {
  char instanceName[40];
  std::snprintf(instanceName, sizeof instanceName, "GDIResultPtr%" PRIuPTR, reinterpret_cast<uintptr_t>(this));
  GDIDATA* nodes[4] = {};
  GDIDATA* tree = BuildResultStruct(m_pDriver, STRING(instanceName), nodes);
  if (tree == nullptr) {
    return;
  }
  m_pResultTree = tree;
  if (tree->AllocateData() != 0) {
    return;
  }
  // The reference holds addresses inside the tree's allocated data, so it may be used only as long
  // as the tree lives. When memory is short it is null, and the driver calls are passed that null.
  m_pResultRef = new (std::nothrow) TGDIResultRef(TGDIResultRef::Make(
      reinterpret_cast<int16_t*>(nodes[0]->GetDataPtr()), reinterpret_cast<int16_t*>(nodes[1]->GetDataPtr()),
      reinterpret_cast<int16_t*>(nodes[2]->GetDataPtr()), reinterpret_cast<void**>(nodes[3]->GetDataPtr()),
      tree->GetDataPtr()));
}

// Deactivate comes first: it waits until the holders of the lock have let go, and invalidates the
// object before the result data is freed. By then the derived part is already destroyed, which is
// why DiscardUncreated deactivates before it deletes.
GDIINSTANCE::~GDIINSTANCE() {
  lockorder::Forget(&m_Holds);
  Deactivate();
  delete m_pResultRef;
  m_pResultRef = nullptr;
  delete m_pResultTree;
  m_pResultTree = nullptr;
}

uint8_t* GDIINSTANCE::GetDataPtr() {
  return nullptr;
}

// The answer is 0 even when the object is invalid and the entry is dropped, so a caller cannot
// tell from it that the step was queued. TakeLocalComplete is the other end of this queue.
int16_t GDIINSTANCE::QueueLocalComplete(const TLocalComplete& entry) {
  m_ObjSave.LockNonExclusive(true);
  if (IsObjectValid()) {
    m_LocalCompletes.Push(entry);
  }
  m_ObjSave.UnLockNonExclusive();
  return 0;
}

// The default handler does nothing and answers 1, the same answer CallLocalComplete gives for a
// job without a handler.
uint8_t GDIINSTANCE::Complete(GDIINSTANCE*, const TLocalComplete&, GDIERROR*) {
  return 1;
}

// Runs the local step of a finished job and answers what its handler answers, or 0 when the object
// can no longer be completed. The record is optional; without a driver result it stays zeroed. The
// handler runs under the shared lock, so a thread that wants the lock exclusively, as Deactivate
// does, waits until the handler has returned.
uint8_t GDIINSTANCE::CallLocalComplete(const TAsyncCom& job, GDIERROR* record, const EXE_ERROR* driverResult) {
  if (!LockForCompletion()) {
    // Being deleted on the driver, or gone: nothing is completed, and an
    // invalid object leaves no stale record behind.
    if (record != nullptr && !IsInDeletionOnDriver()) {
      std::memset(record, 0, sizeof *record);
    }
    return 0;
  }
  if (record != nullptr) {
    std::memset(record, 0, sizeof *record);
    if (driverResult != nullptr && m_pDriver != nullptr) {
      m_pDriver->FillCompletionRecord(*driverResult, record);
    }
  }
  uint8_t result = 0;
  if (IsObjectValid()) {
    result = job.local.handler == nullptr ? 1 : job.local.handler->Complete(job.target, job.local, record);
  }
  m_ObjSave.UnLockNonExclusive();
  return result;
}

void GDIINSTANCE::EnterComplete(TAsyncCom&, GDIERROR&) {}

void GDIINSTANCE::LeaveComplete(TAsyncCom&, GDIERROR&) {}

void GDIINSTANCE::SetName(const STRING& name) {
  m_ObjSave.LockNonExclusive(true);
  m_Name = name;
  m_ObjSave.UnLockNonExclusive();
}

void GDIINSTANCE::SetInstanceName(const STRING& instanceName) {
  m_ObjSave.LockNonExclusive(true);
  m_InstanceName = instanceName;
  m_ObjSave.SetDebugName(instanceName);
  m_ObjSave.UnLockNonExclusive();
}

void GDIINSTANCE::CopyName(STRING& name) {
  m_ObjSave.LockNonExclusive(true);
  name = m_Name;
  m_ObjSave.UnLockNonExclusive();
}

void GDIINSTANCE::CopyInstanceName(STRING& instanceName) {
  m_ObjSave.LockNonExclusive(true);
  instanceName = m_InstanceName;
  m_ObjSave.UnLockNonExclusive();
}

uint32_t GDIINSTANCE::GetId() {
  return m_Id.load();
}

// ------------------------------------------------------------ factories

int16_t GDIINSTANCE::CreateDataTypeChar(STRING name, STRING instanceName, GDIDATA*& node) {
  // This factory and those below hand the request to the driver and return its code and node
  // unchanged. They do not check m_pDriver, so they may be called only on an object that was made
  // with a driver.
  return m_pDriver->CreateDataTypeChar(name, instanceName, node);
}

int16_t GDIINSTANCE::CreateDataTypeBoolean(STRING name, STRING instanceName, GDIDATA*& node) {
  return m_pDriver->CreateDataTypeBoolean(name, instanceName, node);
}

int16_t GDIINSTANCE::CreateDataTypeShort(STRING name, STRING instanceName, GDIDATA*& node) {
  return m_pDriver->CreateDataTypeShort(name, instanceName, node);
}

int16_t GDIINSTANCE::CreateDataTypeUShort(STRING name, STRING instanceName, GDIDATA*& node) {
  return m_pDriver->CreateDataTypeUShort(name, instanceName, node);
}

int16_t GDIINSTANCE::CreateDataTypeEnum(STRING name, STRING instanceName, GDIDATA*& node) {
  return m_pDriver->CreateDataTypeEnum(name, instanceName, node);
}

int16_t GDIINSTANCE::CreateDataTypeLong(STRING name, STRING instanceName, GDIDATA*& node) {
  return m_pDriver->CreateDataTypeLong(name, instanceName, node);
}

int16_t GDIINSTANCE::CreateDataTypeULong(STRING name, STRING instanceName, GDIDATA*& node) {
  return m_pDriver->CreateDataTypeULong(name, instanceName, node);
}

int16_t GDIINSTANCE::CreateDataTypeFloat(STRING name, STRING instanceName, GDIDATA*& node) {
  return m_pDriver->CreateDataTypeFloat(name, instanceName, node);
}

int16_t GDIINSTANCE::CreateDataTypeDouble(STRING name, STRING instanceName, GDIDATA*& node) {
  return m_pDriver->CreateDataTypeDouble(name, instanceName, node);
}

int16_t GDIINSTANCE::CreateDataTypeArray(STRING name, STRING instanceName, uint32_t elementCount,
                                         GDIDATA* elementType, GDIDATA*& node) {
  return m_pDriver->CreateDataTypeArray(name, instanceName, elementCount, elementType, node);
}

int16_t GDIINSTANCE::CreateDataTypeSequence(STRING name, STRING instanceName, uint32_t maximumLength,
                                            GDIDATA* elementType, GDIDATA*& node) {
  return m_pDriver->CreateDataTypeSequence(name, instanceName, maximumLength, elementType, node);
}

int16_t GDIINSTANCE::CreateDataTypeStruct(STRING name, STRING instanceName, GDIDATA*& node) {
  return m_pDriver->CreateDataTypeStruct(name, instanceName, node);
}

int16_t GDIINSTANCE::CreateDataTypeUnion(STRING name, STRING instanceName, GDIDATA* switchNode,
                                         GDIDATA* defaultMember, GDIDATA*& node) {
  return m_pDriver->CreateDataTypeUnion(name, instanceName, switchNode, defaultMember, node);
}

int16_t GDIINSTANCE::CreateDataTypeOctet(STRING name, STRING instanceName, GDIDATA*& node) {
  return m_pDriver->CreateDataTypeOctet(name, instanceName, node);
}

int16_t GDIINSTANCE::CreateDataTypeFuncObjRef(STRING name, STRING instanceName, GDIDATA*& node) {
  return m_pDriver->CreateDataTypeFuncObjRef(name, instanceName, node);
}

int16_t GDIINSTANCE::CreateDataType(const DCDParser::CDataType* type, GDIDATA*& node) {
  return m_pDriver->CreateDataType(type, node);
}

// ------------------------------------------------------------ call targets

uint32_t GDIINSTANCE::GetVDId() {
  // From here to GetGDIDeviceFunctionObject, 0 or null is the answer of an object that has no such
  // id, handle or data.
  return 0;
}

uint32_t* GDIINSTANCE::GetVDHandlePtr() {
  return nullptr;
}

GDIDATA* GDIINSTANCE::GetInitiateData() {
  return nullptr;
}

GDIDATA* GDIINSTANCE::GetCreateData() {
  return nullptr;
}

uint32_t GDIINSTANCE::GetFOHandle() {
  return 0;
}

uint32_t* GDIINSTANCE::GetFOHandlePtr() {
  return nullptr;
}

uint32_t GDIINSTANCE::GetDevFuncMemberId() {
  return 0;
}

uint32_t GDIINSTANCE::GetGlobObjId() {
  return 0;
}

uint32_t* GDIINSTANCE::GetGlobObjIdPtr() {
  return nullptr;
}

GDIDATA* GDIINSTANCE::GetInDataObj() {
  return nullptr;
}

GDIDATA* GDIINSTANCE::GetOutDataObj() {
  return nullptr;
}

// IsInDeletionOnDriver and IsGoing read this null as having no device function above the object
// and skip that step.
GDIINSTANCE* GDIINSTANCE::GetGDIDeviceFunctionObject() {
  return nullptr;
}

// ------------------------------------------------------------ the rest

// For the lock-order check the object's lock is named by the object's kind
// and debug name; a hold is a shared hold of the object's count of holds,
// and AwaitLetGo an exclusive wait for it that leaves out the waiter's own
// holds.
const char* GDIINSTANCE::LockOrderKind() const {
  // Indexed by m_Kind itself, so the entries must stay in the order of the kind constants: kind 1
  // gives "device function", kind 4 "operation". A new kind needs its entry here before the range
  // check below is widened.
  static const char* const kKinds[] = {"connection", "device function", "attribute",
                                       "parameter",  "operation",       "data node"};
  return m_Kind >= eKindVDConnection && m_Kind <= eKindData ? kKinds[m_Kind] : "engine object";
}

std::string GDIINSTANCE::LockOrderName() const {
  return std::string(LockOrderKind()) + " " + enginetext::Text(GetDebugName());
}

std::string GDIINSTANCE::HoldsName() const {
  return "holds of " + LockOrderName();
}

// Counts the hold twice: in m_Holds for whoever waits for the object, and in the thread's own list
// so that AwaitLetGo can leave out the waiter's holds. Two holds by one thread give m_Holds 2 and
// one list entry with count 2. Each needs a LetGoOf on the same thread.
void GDIINSTANCE::Hold() {
  {
    std::lock_guard<std::mutex> holds(m_HoldLock);
    ++m_Holds;
  }
  if constexpr (lockorder::kOn) {
    lockorder::Acquired(&m_Holds, HoldsName().c_str(), lockorder::TMode::kShared);
  }
  const auto own = HoldOfThread(this);
  if (own != t_Holds.end()) {
    ++own->second;
  } else {
    t_Holds.emplace_back(this, 1);
  }
}

// The object may already be destroyed, so the thread's list is asked before any field is touched.
// On a thread other than the one that took the hold no entry is found, and m_Holds would stay up.
void GDIINSTANCE::LetGoOf(GDIINSTANCE* object) {
  const auto own = HoldOfThread(object);
  if (own == t_Holds.end()) {
    return;  // its destructor ran on this thread and took the hold
  }
  if (--own->second == 0) {
    t_Holds.erase(own);
  }
  lockorder::Released(&object->m_Holds);
  // The waiters are woken while the lock is still held. A thread that waits in order to destroy
  // the object cannot pass its wait before the lock is free, so m_HoldsEnded still exists when it
  // is signalled.
  std::lock_guard<std::mutex> holds(object->m_HoldLock);
  if (--object->m_Holds == 0) {
    object->m_HoldsEnded.notify_all();
  }
}

// Child holds have a count of their own and no entry in the thread's list, so they may be let go
// on another thread than the one that took them.
void GDIINSTANCE::HoldForChild() {
  std::lock_guard<std::mutex> holds(m_HoldLock);
  ++m_ChildHolds;
}

void GDIINSTANCE::LetGoForChild() {
  std::lock_guard<std::mutex> holds(m_HoldLock);
  // Waiters for m_Holds and for m_ChildHolds share one condition variable. Waking just one could
  // wake the wrong kind and leave the other asleep, hence notify_all.
  if (--m_ChildHolds == 0) {
    m_HoldsEnded.notify_all();
  }
}

// Waits without a time limit, and returns at once when no child hold is left.
void GDIINSTANCE::AwaitChildren() {
  std::unique_lock<std::mutex> holds(m_HoldLock);
  m_HoldsEnded.wait(holds, [this] { return m_ChildHolds == 0; });
}

// Waits until no other thread holds the object. The caller's own holds are taken back first, since
// waiting for them would never end: with m_Holds at 3 and one of them its own, it waits for the
// other two. A later LetGoOf on this thread then finds no entry and leaves the object alone.
void GDIINSTANCE::AwaitLetGo(int32_t testPoint) {
  if constexpr (lockorder::kOn) {
    lockorder::Wait(&m_Holds, HoldsName().c_str(), lockorder::TMode::kExclusive,
                    lockorder::kOthersOnly);
  }
  int32_t own = 0;
  const auto mine = HoldOfThread(this);
  if (mine != t_Holds.end()) {
    own = mine->second;
    t_Holds.erase(mine);
  }
  for (int32_t hold = 0; hold < own; ++hold) {
    lockorder::Released(&m_Holds);
  }
  std::unique_lock<std::mutex> holds(m_HoldLock);
  m_Holds -= own;
  if (m_Holds != 0) {
    // The test point is passed with the lock free, so that other threads can let go meanwhile. The
    // wait checks the count again, so a last hold that ended in between is not missed.
    holds.unlock();
    EngineTestPoint(testPoint, this);
    holds.lock();
    m_HoldsEnded.wait(holds, [this] { return m_Holds == 0; });
  }
}

// The caller must already hold m_ObjSave exclusively. The teardown is taken over before the lock
// is released, so no other thread can get the lock between the two.
void GDIINSTANCE::CloseTakenForDeletion() {
  TakeOverTeardown();
  m_ObjSave.UnLockExclusive();
}

// Waits for the lock without giving up. For an object that goes through DiscardUncreated it runs
// twice, there and again in the destructor, so InvalidateLocked has to bear being repeated.
void GDIINSTANCE::Deactivate() {
  m_ObjSave.LockExclusive(true);
  InvalidateLocked();
  m_ObjSave.UnLockExclusive();
}

bool GDIINSTANCE::LockExclusive(bool wait) {
  return m_ObjSave.LockExclusive(wait) == 0;
}

void GDIINSTANCE::UnLockExclusive() {
  m_ObjSave.UnLockExclusive();
}

bool GDIINSTANCE::LockNonExclusive(bool wait) {
  return m_ObjSave.LockNonExclusive(wait);
}

// An object also counts as in deletion when its device function or its connection is: an attribute
// answers true while its connection is deleted, though its own m_Lifetime is untouched. The
// comparison with this keeps a connection that names itself from being asked twice. No object lock
// is taken, so the question can be put while waiting for that lock.
bool GDIINSTANCE::IsInDeletionOnDriver() const {
  // The parents are fields that stay as long as the object: a member's
  // device function and connection, a function's connection.
  auto* self = const_cast<GDIINSTANCE*>(this);
  GDIINSTANCE* function = self->GetGDIDeviceFunctionObject();
  GDIINSTANCE* connection = self->GetVDObj();
  return m_Lifetime.IsInDeletion() || (function != nullptr && function->m_Lifetime.IsInDeletion()) ||
         (connection != nullptr && connection != this && connection->m_Lifetime.IsInDeletion());
}

bool GDIINSTANCE::IsGoing() const {
  auto* self = const_cast<GDIINSTANCE*>(this);
  GDIINSTANCE* function = self->GetGDIDeviceFunctionObject();
  GDIINSTANCE* connection = self->GetVDObj();
  return m_Lifetime.IsGoing() || (function != nullptr && function->m_Lifetime.IsGoing()) ||
         (connection != nullptr && connection != this && connection->m_Lifetime.IsGoing());
}

// When the answer is true the shared lock is held and the caller must release it; when false
// nothing is held. The wait gives up once a deletion begins, because a deletion may hold the lock
// while it waits for this very completion.
bool GDIINSTANCE::LockForCompletion() {
  if (IsInDeletionOnDriver() || IsObjectValid() == 0) {
    return false;
  }
  const bool locked = m_ObjSave.LockNonExclusiveUnless(
      [](const void* object) { return static_cast<const GDIINSTANCE*>(object)->IsInDeletionOnDriver(); },
      this);
  // A deletion may have begun, or even ended, while the lock was free: the
  // application would be told of an object its deletion took, while that
  // deletion's teardown waits for this completion's hold.
  if (locked && (IsInDeletionOnDriver() || IsObjectValid() == 0)) {
    m_ObjSave.UnLockNonExclusive();
    return false;
  }
  return locked;
}

void GDIINSTANCE::UnLockNonExclusive() {
  m_ObjSave.UnLockNonExclusive();
}

// Clearing the release function marks the object as the application's own: ReleaseOwnedAPIObject
// leaves it alone and HasApplicationObject answers true.
void GDIINSTANCE::SetAPIObject(void* apiObject) {
  m_ObjSave.LockNonExclusive(true);
  m_pAPIObject = apiObject;
  m_pfnReleaseAPIObject = nullptr;
  m_ObjSave.UnLockNonExclusive();
}

void GDIINSTANCE::SetOwnedAPIObject(void* apiObject, void (*release)(void* apiObject)) {
  m_ObjSave.LockNonExclusive(true);
  m_pAPIObject = apiObject;
  m_pfnReleaseAPIObject = release;
  m_ObjSave.UnLockNonExclusive();
}

// Pointer and release function are taken out under the lock, but the function is called after the
// lock is let go, so it does not run inside m_ObjSave. A later call finds no release function and
// does nothing.
void GDIINSTANCE::ReleaseOwnedAPIObject() {
  m_ObjSave.LockNonExclusive(true);
  void* apiObject = m_pfnReleaseAPIObject != nullptr ? m_pAPIObject.load() : nullptr;
  void (*release)(void*) = m_pfnReleaseAPIObject;
  if (apiObject != nullptr) {
    m_pAPIObject = nullptr;
    m_pfnReleaseAPIObject = nullptr;
  }
  m_ObjSave.UnLockNonExclusive();
  if (apiObject != nullptr) {
    release(apiObject);
  }
}

bool GDIINSTANCE::HasApplicationObject() {
  m_ObjSave.LockNonExclusive(true);
  const bool attached = m_pAPIObject != nullptr && m_pfnReleaseAPIObject == nullptr;
  m_ObjSave.UnLockNonExclusive();
  return attached;
}

void GDIINSTANCE::SetId(uint32_t id) {
  m_Id.store(id);
}

int32_t GDIINSTANCE::GetKind() {
  m_ObjSave.LockNonExclusive(true);
  const int32_t kind = m_Kind;
  m_ObjSave.UnLockNonExclusive();
  return kind;
}

TLocalComplete GDIINSTANCE::TakeLocalComplete() {
  // Without the object's lock: the order thread takes the step while the
  // caller of a deletion holds that lock exclusively. The queue has its
  // own lock.
  TLocalComplete entry{};
  // An invalid object or an empty queue gives an empty entry.
  if (IsObjectValid() == 0 || m_LocalCompletes.Pop(entry) != 0) {
    entry = TLocalComplete{};
  }
  return entry;
}

bool GDIINSTANCE::IsDCDAvailable() const {
  return m_pDriver != nullptr && m_pDriver->IsDCDAvailable() != 0;
}

// Copies names, kind and id. The driver, the lock, the holds, the lifetime and the result tree
// stay those of this object.
void GDIINSTANCE::AssignBase(const GDIINSTANCE& other) {
  m_Name = other.m_Name;
  m_InstanceName = other.m_InstanceName;
  m_Kind = other.m_Kind;
  m_Id = other.m_Id.load();
}

// Makes a deleting call. Without an order thread it falls back to CallDriver, which then answers
// COCODE_ENTRY_MISSING.
int16_t GDIINSTANCE::CallDriverDeleting(int32_t callCode, uint8_t async, GDIERROR* record) {
  CGDIORDERTHREAD* thread = m_pDriver != nullptr ? m_pDriver->GetOrderThread() : nullptr;
  if (thread == nullptr) {
    return CallDriver(callCode, async, 0, record);
  }
  const uint32_t job = async != 0 ? GDIDRIVER::NextJobNumber() : 0;
  {
    // The job number is noted before the call is handed over, since its completion may arrive
    // before CallDeleting returns and DecideCompletion must recognise it. A synchronous deletion
    // notes 0, which DecideCompletion does not match.
    std::lock_guard<std::mutex> own(m_OwnDeletionLock);
    m_OwnDeletionJob = job;
  }
  m_Lifetime.BeginDeletion();
  EXE_ERROR own{};
  int16_t code = thread->CallDeleting(callCode, job, m_pResultRef, this, m_Lifetime, &own);
  if (code > 0) {
    code = COERR_ASYNC_OK;
  }
  return m_pDriver->PrintDriverError(code, own, record);
}

// Must be paired with EndDeletion. Several callers may be in deletion at once; the count tells
// EndDeletion which of them is the last.
void GDIINSTANCE::BeginDeletion() {
  std::lock_guard<std::mutex> own(m_OwnDeletionLock);
  ++m_DeletionsByCaller;
  m_Lifetime.BeginDeletion();
}

// Keeps the completion of the object's own deletion job until the deleting caller has finished,
// and otherwise drops or delivers. If the deletion runs as job 17, the completion with number 17
// is kept for EndDeletion, while that of an earlier read with number 12 is dropped. One completion
// at most is kept at a time.
GDIINSTANCE::TCompletionFate GDIINSTANCE::DecideCompletion(const TAsyncCom& job, const EXE_ERROR* driverResult) {
  EngineTestPoint(eTestPointCompletionDecides, this);
  std::lock_guard<std::mutex> own(m_OwnDeletionLock);
  if (m_DeletionsByCaller != 0 && !m_bOwnCompletionKept && job.target == this && job.jobNumber != 0 &&
      job.jobNumber == m_OwnDeletionJob) {
    m_bOwnCompletionKept = true;
    m_OwnCompletion = job;
    m_bOwnCompletionResult = driverResult != nullptr;
    // Copied by value, because EndDeletion uses the result after this call has returned.
    m_OwnCompletionResult = driverResult != nullptr ? *driverResult : EXE_ERROR{};
    return eKeepCompletion;
  }
  return IsInDeletionOnDriver() ? eDropCompletion : eDeliverCompletion;
}

// Ends one caller's deletion; the last caller also settles the kept completion. With two callers
// the first brings the count from 2 to 1 and leaves the completion for the second. What is needed
// afterwards is copied to locals, and no member is read once m_OwnDeletionLock is released, the
// lock DecideCompletion takes as well.
void GDIINSTANCE::EndDeletion(bool deliver) {
  if (deliver) {
    EngineTestPoint(eTestPointDeletionEnds, this);
  }
  bool kept = false;
  TAsyncCom job;
  EXE_ERROR result{};
  bool withResult = false;
  GDIDRIVER* driver = m_pDriver;
  {
    std::lock_guard<std::mutex> own(m_OwnDeletionLock);
    m_Lifetime.EndDeletion();
    if (--m_DeletionsByCaller == 0) {
      kept = m_bOwnCompletionKept;
      job = m_OwnCompletion;
      result = m_OwnCompletionResult;
      withResult = m_bOwnCompletionResult;
      m_bOwnCompletionKept = false;
      m_OwnDeletionJob = 0;
    }
  }
  if (!kept || driver == nullptr) {
    return;
  }
  if (deliver) {
    driver->_Complete(job, withResult ? &result : nullptr);
  } else {
    driver->LogDroppedCompletion("# GDIComplete <Stop/Error Instance in deletion>",
                                 "GDIDRIVER::_Complete <Stop/Error Instance in deletion>", COERR_OBJECTLOCKED);
  }
}

// After a timeout the driver call may still be running with this object, so the caller waits for
// its end, limited by kThreadStopMs. With another code, or without an order thread, there is
// nothing to wait for.
void GDIINSTANCE::AwaitDriverCallEnd(int16_t code) {
  CGDIORDERTHREAD* thread = m_pDriver != nullptr ? m_pDriver->GetOrderThread() : nullptr;
  if (code != COERR_TIMEOUT || thread == nullptr) {
    return;
  }
  EngineTestPoint(eTestPointDriverCallAwaited, this);
  thread->WaitUntilCallEnds(this, GDIDRIVER::kThreadStopMs);
}

// Takes the object over from the caller, who must not touch it afterwards. When the order thread
// accepts it, the thread deletes it at the end of the running call; otherwise it is discarded here
// at once.
void GDIINSTANCE::DeleteFailedCreation(GDIINSTANCE* object) {
  CGDIORDERTHREAD* thread =
      object != nullptr && object->m_pDriver != nullptr ? object->m_pDriver->GetOrderThread() : nullptr;
  if (thread == nullptr || !thread->DeleteWhenCallEnds(object)) {
    DiscardUncreated(object);
  }
}

void GDIINSTANCE::DiscardUncreated(GDIINSTANCE* object) {
  object->Deactivate();
  delete object;
}

// Sends one call to the order thread and reports its outcome. Without a thread, or with a call
// code the switch does not list, the answer is COCODE_ENTRY_MISSING. argumentA is used by cancel,
// identify and status alone; cancel takes it as a 32-bit job id.
int16_t GDIINSTANCE::CallDriver(int32_t callCode, uint8_t async, uintptr_t argumentA, GDIERROR* record,
                                std::unique_lock<CCheckedRecursiveMutex>* callStep) {
  CGDIORDERTHREAD* thread = m_pDriver != nullptr ? m_pDriver->GetOrderThread() : nullptr;
  int16_t code = COCODE_ENTRY_MISSING;
  // This call's record: the object's own record is zeroed by the next
  // call, which another thread may make as soon as this one has ended.
  EXE_ERROR own{};
  if (thread != nullptr) {
    // Job number 0 stands for a synchronous call.
    const uint32_t job = async != 0 ? GDIDRIVER::NextJobNumber() : 0;
    TGDIResultRef* result = m_pResultRef;
    switch (callCode) {
      case CGDIORDERTHREAD::eInitiate:
      case CGDIORDERTHREAD::eCreateFuncObject:
      case CGDIORDERTHREAD::eCreateCommObject:
        code = thread->CallCreating(callCode, job, result, this, m_Lifetime, &own);
        break;
      case CGDIORDERTHREAD::eConclude:
        code = thread->GDI_Conclude(job, result, this, &own);
        break;
      case CGDIORDERTHREAD::eDeleteFuncObject:
        code = thread->GDI_DeleteFuncObject(job, result, this, &own);
        break;
      case CGDIORDERTHREAD::eDeleteCommObject:
        code = thread->GDI_DeleteCommObject(job, result, this, &own);
        break;
      case CGDIORDERTHREAD::eExecute:
        code = thread->GDI_Execute(job, result, this, &own);
        break;
      case CGDIORDERTHREAD::eRead:
        code = thread->GDI_Read(job, result, this, &own);
        break;
      case CGDIORDERTHREAD::eWrite:
        code = thread->GDI_Write(job, result, this, &own);
        break;
      case CGDIORDERTHREAD::eCancel:
        code = thread->GDI_Cancel(job, static_cast<uint32_t>(argumentA), result, this, &own);
        break;
      case CGDIORDERTHREAD::eAbort:
        code = thread->GDI_Abort(this);
        break;
      case CGDIORDERTHREAD::eIdentify:
        code = thread->GDI_Identify(argumentA, job, result, this, &own);
        break;
      case CGDIORDERTHREAD::eStatus:
        code = thread->GDI_Status(argumentA, job, result, this, &own);
        break;
      default:
        break;
    }
    const bool creating = callCode == CGDIORDERTHREAD::eInitiate || callCode == CGDIORDERTHREAD::eCreateFuncObject ||
                          callCode == CGDIORDERTHREAD::eCreateCommObject;
    if (code == COERR_TIMEOUT && creating) {
      thread->ResetTarget();
    }
    // The step lock is let go as soon as the thread has answered, before the error is reported.
    // Ownership is checked because unlocking a unique_lock that owns nothing throws. Without an
    // order thread the lock stays with the caller.
    if (callStep != nullptr && callStep->owns_lock()) {
      callStep->unlock();
    }
    EngineTestPoint(eTestPointDriverCallReturned, this);
  }
  // A positive answer means the job was accepted and is still to complete; callers see one code
  // for it, whatever the number was.
  if (code > 0) {
    code = COERR_ASYNC_OK;
  }
  return m_pDriver != nullptr ? m_pDriver->PrintDriverError(code, own, record) : code;
}

// Cancels the object's last job. The shared lock is held to the end of the call, and the record is
// zeroed before the validity check, so an invalid object leaves a clean record with its code.
int16_t GDIINSTANCE::DoCancel(uint8_t jobFlag, GDIERROR* record) {
  CInstanceSharedLock lock(*this);
  if (record != nullptr) {
    std::memset(record, 0, sizeof *record);
  }
  if (!lock.IsValid()) {
    return COERR_INVALIDOBJECT;
  }
  VDCONNECTION* connection = GetVDObj();
  if (connection != nullptr) {
    // A positive check ends the cancel as accepted without a driver call, a negative one is
    // reported as the error, and 0 goes on to the driver.
    const int16_t check = connection->CheckTransition(eCallCancel, jobFlag, this, record);
    if (check > 0) {
      return COERR_ASYNC_OK;
    }
    if (check < 0) {
      return m_pDriver->PrintDriverError(check, m_pResultRef, record);
    }
  }
  // The id is read once, so that the job removed below is the one the driver was told to cancel,
  // even if a newer job has started meanwhile. Only a cancel that ended with 0 removes it; one
  // merely accepted leaves the job in the driver's list.
  const uint32_t cancelled = GetLastJobId();
  const int16_t code = CallDriver(CGDIORDERTHREAD::eCancel, jobFlag, cancelled, record);
  if (code == 0) {
    m_pDriver->RemoveJob(cancelled);
  }
  return code;
}
