/*
 * Carries function objects through their life and keeps the registries that find them by handle.
 * Before generation 4.3 an object registers with its virtual device while it is constructed,
 * Create and Delete run the driver's CreateFunction and DeleteFunction as logged steps, and the
 * destructor takes the registration back. In every generation the Do methods bind the task to the
 * object and then call the driver's override. CFuncControl guards its objects, instance counts and
 * allowances with one mutex, and CFuncObjectRef stores just a class and a handle that it has
 * checked against the global registry.
 */
#include "FuncObj.h"

#include "CTCtrl.h"
#include "LogCtrl.h"
#include "Operation.h"
#include "VD.h"

#if !GDI_GEN43
CFuncObject::CFuncObject(const char* name, uint32_t moduleId, uint32_t classId, CVD* vd, bool notCreatable,
                         bool dynamic, void* spareOwner, bool transaction, bool log)
    : CDCDObject(vd ? vd->GetDevice() : nullptr, name, DCD_FO, 3, moduleId, classId, 0, transaction, log),
      m_bDynamic(dynamic),
      m_bNotCreatable(notCreatable),
      m_pSpareOwner(spareOwner),
      m_pVD(vd),
      m_CommControl(false),
      m_OperationControl(false) {
  m_VDHandle = vd ? vd->GetVDHandle() : 0;
  uint32_t handle = 0;
  // The derived class isn't constructed yet, so registering must not call the virtual methods it
  // supplies. A null virtual device counts as a failed registration.
  int16_t r = vd ? vd->RegisterFuncObject(handle, this) : int16_t(GDIERROR_EXE_RE_MEM_UNA);
  // A constructor can't return a code, so it throws one. The type must be exactly int16_t, since a
  // handler such as the one in GuardDriverWork doesn't match an int. After the throw this class's
  // destructor doesn't run, so nothing is unregistered.
  if (r != 0) throw static_cast<int16_t>(r);
  m_FuncHandle = handle;
}

CFuncObject::~CFuncObject() {
  if (m_pVD && m_FuncHandle != 0) m_pVD->UnregisterFuncObject(m_FuncHandle);
  m_CommControl.DisableAll();
  m_OperationControl.DisableAll();
}

int16_t CFuncObject::Enable() {
  m_bEnabled = true;
  return 0;
}

// Operations go first, then communication objects. If either step fails, the object still counts
// as enabled and Disable can be called again.
int16_t CFuncObject::Disable() {
  int16_t r = m_OperationControl.DisableAll();
  if (r != 0) return r;
  r = m_CommControl.DisableAll();
  if (r != 0) return r;
  m_bEnabled = false;
  return 0;
}

int16_t CFuncObject::CheckCreate(CCommTask* task, EXE_ERROR* record) {
  if (m_bNotCreatable) return task->SetError(GDIERROR_EXE_DE_FUNCID_UNDEF, record);
  return 0;
}

int16_t CFuncObject::Create(void* createParam, CCommTask* task, EXE_ERROR* record) {
  BindTask(task);
  // A failure of CreateFunction is returned without being recorded here, and the object then stays
  // disabled, so a later Delete skips DeleteFunction.
  return LoggedStep("CREATE", task, record, [&]() -> int16_t {
    if (m_bNotCreatable) {
      task->SetError(GDIERROR_EXE_DE_FUNCID_UNDEF, record);
      return GDIERROR_EXE_DE_FUNCID_UNDEF;
    }
    int16_t r = CreateFunction(createParam, task, record);
    if (r == 0) r = Enable();
    return r;
  });
}

int16_t CFuncObject::Delete(CCommTask* task, EXE_ERROR* record) {
  BindTask(task);
  return LoggedStep("DELETE", task, record, [&]() -> int16_t {
    // Failures here are recorded and returned as they are.
    auto fail = [&](int16_t code) {
      task->SetError(code, record);
      return code;
    };
    std::vector<CDCDObject*> enabled;
    int16_t result = m_CommControl.ListEnabled(enabled);
    if (result != 0) return fail(result);
    // A delete the caller asked for may be refused; a delete from any other kind of call, such as
    // the abort task of the registry's destructor, first stops the object's jobs and then goes
    // through.
    bool requested = task->m_Kind == GDI_DeleteFuncObject_Call;
    if (requested) {
      // A requested delete of an object that isn't dynamic fails while any member is enabled; a
      // dynamic object has its members deleted along with it below.
      if (!m_bDynamic && !enabled.empty()) return fail(GDIERROR_CALL_NOTEXE);
    } else {
      result = GetCommTaskControl().StopJobsOfObject(this);
      if (result != 0) return fail(result);
    }
    if (m_bEnabled) {
      // The loop uses the list taken above, not the live registry, so deleting members can't
      // disturb it. Their results are ignored and the null record keeps them out of the caller's
      // error.
      for (CDCDObject* object : enabled) {
        uint32_t globObjId = object->GetGlobObjId();
        DoDeleteCommObject(object->GetMemberId(), &globObjId, task, nullptr);
      }
      result = DeleteFunction(task, record);
      // If a requested delete fails in DeleteFunction, the object stays enabled and the delete can
      // be tried again. In the other case it is disabled regardless, and the result of Disable
      // replaces the driver's.
      if (result == 0 || !requested) result = Disable();
    }
    return result;
  });
}

#endif  // !GDI_GEN43

int16_t CFuncObject::DoCreateCommObject(uint32_t member, uint32_t globObjId, CCommTask* task,
                                        EXE_ERROR* record) {
  BindTask(task);
  return CreateCommObject(member, globObjId, task, record);
}

int16_t CFuncObject::DoDeleteCommObject(uint32_t member, uint32_t* globObjId, CCommTask* task,
                                        EXE_ERROR* record) {
  BindTask(task);
  return DeleteCommObject(member, globObjId, task, record);
}

int16_t CFuncObject::DoExecute(uint32_t operationId, CCommTask* task, EXE_ERROR* record) {
  BindTask(task);
  return Execute(operationId, task, record);
}

int16_t CFuncObject::DoRead(uint32_t member, CCommTask* task, EXE_ERROR* record) {
  BindTask(task);
  return Read(member, task, record);
}

int16_t CFuncObject::DoWrite(uint32_t member, CCommTask* task, EXE_ERROR* record) {
  BindTask(task);
  return Write(member, task, record);
}

#if !GDI_GEN43
void CFuncObject::GetObjectRef(CFuncObjectRef& ref) {
  // Set leaves the old values alone when it fails, so the reset makes sure a failed Set ends in an
  // empty reference.
  ref.Reset();
  ref.Set(m_FuncClassId, m_FuncHandle);
}
#endif

// ---- CFuncControl ----

CFuncControl::CFuncControl(bool ownsObjects)
    : m_bOwns(ownsObjects), m_Mutex(2000, "FunctionControl"), m_Counter(0x44460000u) {}

CFuncControl::~CFuncControl() {
  CGDIMutexLock lock(m_Mutex);
  if (m_bOwns) {
    // (Only an owning registry needs a call context: the driver's global one
    // may go after the task registry.)
    CCommTask task(GDI_Abort_Call);
    // Handle and object are copied out first because deleting the object may remove its own entry
    // and invalidate the iterator. Starting again from begin() is correct whether or not that
    // happened.
    while (!m_Objects.empty()) {
      auto first = m_Objects.begin();
      uint32_t handle = first->first;
      CFuncObject* object = first->second;
#if GDI_GEN43
      object->Kill(&task, nullptr);
#else
      object->Delete(&task, nullptr);
      object->Disable();
#endif
      delete object;
      m_Objects.erase(handle);  // when the object was registered elsewhere
    }
  } else {
#if !GDI_GEN43
    for (auto& [h, object] : m_Objects) object->Disable();
#endif
  }
}

// Call this with m_Mutex held, as Add does, because it works on the shared counter and the object
// map.
uint32_t CFuncControl::NextHandle() {
  return NextUnusedKey(m_Counter, m_Objects);
}

// The handle is written and the instance counted only after the object is in the map, so a refused
// object leaves no trace. Without newHandle the object keeps the handle it already carries, which
// lets a second registry hold it under the same number.
int16_t CFuncControl::Add(uint32_t& handle, CFuncObject* object, bool newHandle) {
  if (!object) return GDIERROR_EXE_RE_MEM_UNA;
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return lock.GetResult();
  uint32_t classId = object->GetFuncClassId();
  auto inst = m_Instances.find(classId);
  uint32_t count = (inst == m_Instances.end()) ? 1 : inst->second + 1;
  auto allowance = m_Allowances.find(classId);
  // A class without an allowance entry has no limit. With an allowance of 2 and two instances,
  // count is 3 and the object is refused.
  if (allowance != m_Allowances.end()) {
    if (object->IsNotCreatable()) return GDIERROR_EXE_DE_FUNCID_UNDEF;
    if (count > allowance->second) return GDIERROR_CALL_NOTAVA;
  }
  uint32_t h = newHandle ? NextHandle() : object->GetFuncHandle();
  if (!m_Objects.emplace(h, object).second) return GDIERROR_EXE_RE_MEM_UNA;
  handle = h;
  m_Instances[classId] = count;
  return 0;
}

int16_t CFuncControl::Remove(uint32_t handle) {
  if (handle == 0) return GDIERROR_EXE_AE_NO_FUNCHND;
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return lock.GetResult();
  // An empty registry answers 0 for any nonzero handle; once it holds objects, an unknown handle
  // is an error.
  if (m_Objects.empty()) return 0;
  auto it = m_Objects.find(handle);
  if (it == m_Objects.end()) return GDIERROR_EXE_AE_NO_FUNCHND;
  uint32_t classId = it->second->GetFuncClassId();
  m_Objects.erase(it);
  auto inst = m_Instances.find(classId);
  if (inst != m_Instances.end()) {
    // The class's entry goes with its last instance, so a missing entry means zero instances.
    if (inst->second <= 1)
      m_Instances.erase(inst);
    else
      --inst->second;
  }
  return 0;
}

// The mutex is released on return, so the caller must make sure that the object outlives its use
// of the pointer.
int16_t CFuncControl::Find(uint32_t handle, CFuncObject*& object) {
  object = nullptr;
  if (handle == 0) return GDIERROR_EXE_AE_NO_FUNCHND;
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return lock.GetResult();
  auto it = m_Objects.find(handle);
  if (it == m_Objects.end()) return GDIERROR_EXE_AE_NO_FUNCHND;
  object = it->second;
  return 0;
}

int16_t CFuncControl::AddAllowance(uint32_t classId, uint32_t n) {
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return lock.GetResult();
  // Allowances add up over calls: 2 and then 3 for one class permit 5 instances. The first call
  // also turns an unlimited class into a limited one.
  m_Allowances[classId] += n;
  return 0;
}

int16_t CFuncControl::RemoveAllowance(uint32_t classId, uint32_t n) {
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return lock.GetResult();
  auto it = m_Allowances.find(classId);
  if (it == m_Allowances.end()) return 0;
  auto inst = m_Instances.find(classId);
  uint32_t instances = inst == m_Instances.end() ? 0 : inst->second;
  // Testing against n first keeps the unsigned subtraction from wrapping. From an allowance of 5,
  // taking 2 works with three instances, since 3 remain, but fails with four.
  if (it->second >= n && (instances == 0 || it->second - n >= instances)) {
    it->second -= n;
    return 0;
  }
  return GDIERROR_CALL_NOTAVA;
}

int16_t CFuncControl::CanCreate(uint32_t classId) {
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return lock.GetResult();
  auto it = m_Allowances.find(classId);
  auto inst = m_Instances.find(classId);
  if (it != m_Allowances.end() && inst != m_Instances.end() && inst->second >= it->second)
    return GDIERROR_CALL_NOTAVA;
  return 0;
}

int16_t CFuncControl::GetCount(uint32_t& count) {
  count = 0;
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return lock.GetResult();
  count = static_cast<uint32_t>(m_Objects.size());
  return 0;
}

int16_t CFuncControl::DisableAll() {
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return lock.GetResult();
#if !GDI_GEN43
  for (auto& [h, object] : m_Objects) object->Disable();
#endif
  return 0;
}

int16_t CFuncControl::ListAll(std::vector<CFuncObject*>& list) {
  list.clear();
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return lock.GetResult();
  for (auto& [h, object] : m_Objects) list.push_back(object);
  return 0;
}

int16_t CFuncControl::AppendOfClass(uint32_t classId, std::vector<CFuncObject*>& list) {
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return lock.GetResult();
  // Handles count up, so their order is the order of entry.
  for (auto& [h, object] : m_Objects)
    if (object->GetFuncClassId() == classId) list.push_back(object);
  return 0;
}

// Finding nothing is no error: the result is 0 and object is null, so callers have to test the
// pointer as well.
int16_t CFuncControl::FirstOfClass(uint32_t classId, CFuncObject*& object) {
  object = nullptr;
  CGDIMutexLock lock(m_Mutex);
  if (!lock.IsTaken()) return lock.GetResult();
  for (auto& [h, entry] : m_Objects) {
    if (entry->GetFuncClassId() == classId) {
      object = entry;
      break;
    }
  }
  return 0;
}

// ---- CFuncObjectRef ----

CFuncObject* CFuncObjectRef::Set(uint32_t classId, uint32_t handle) {
  // A handle without a class is refused and the reference keeps its former values, as it does when
  // the lookup or the class test below fails.
  if (classId == 0 && handle != 0) return nullptr;
  // Handle 0 stores the class alone. The null returned here means that there is no object, not
  // that the reference was left unchanged.
  if (handle == 0) {
    m_ClassId = classId;
    m_Handle = 0;
    return nullptr;
  }
  CFuncObject* object = nullptr;
  if (GetFuncControl().Find(handle, object) != 0 || !object) return nullptr;
  if (!object->IsFunctionClass(classId)) return nullptr;
  m_ClassId = classId;
  m_Handle = handle;
  return object;
}
