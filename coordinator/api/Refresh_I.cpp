// The refresh of connections and device functions: after a macro run made
// engine objects on its own, each owner gives those without an API object
// one, attached to the engine object, and lets it refresh its children.
#include <new>
#include <vector>

#include "COErr.h"
#include "EngineTestPoint.h"
#include "GDIComObject_I.h"
#include "GDIData.h"
#include "GDIDevFuncMember.h"
#include "GDIDeviceConnection_I.h"
#include "GDIDeviceFunction.h"
#include "GDIDeviceFunction_I.h"
#include "GDIDriver.h"
#include "GDIOperation_I.h"
#include "VDConnection.h"

namespace {

// The engine objects of a walk, gathered first: a failure deletes the one
// at hand, which leaves the container under the walk.
template <class TOwner, class TObject>
std::vector<TObject*> Gather(TOwner* owner, int16_t (TOwner::*first)(TObject*&),
                             int16_t (TOwner::*next)(TObject*&)) {
  std::vector<TObject*> objects;
  TObject* object = nullptr;
  for (int16_t found = (owner->*first)(object); found == 0 && object != nullptr; found = (owner->*next)(object)) {
    objects.push_back(object);
  }
  return objects;
}

}  // namespace

int16_t GDIDeviceConnection_I::Refresh() {
  TraceCall(__LINE__, "GDIDeviceConnection_I", "Refresh");
  CSharedLock lock(ObjSave());
  if (m_pConnection == nullptr || m_pConnection->DeviceFunctionCount() == 0) {
    return 0;
  }
  GDIERROR none;
  ClearGDIError(none);
  // Each function is held for its step, as the iterators hold it: one
  // whose deletion the driver took on (retired) goes at its completion, on
  // the driver's thread, and gets no new object here.
  GDIDEVICEFUNCTION* function = nullptr;
  while (m_pConnection->HoldNextDeviceFunction(function) == 0) {
    EngineTestPoint(eTestPointLookupHoldsFunction, function);
    THeld<GDIDEVICEFUNCTION> held(function);
    if (function->IsRetired()) {
      continue;
    }
    auto* object = static_cast<GDIDeviceFunction_I*>(function->GetExternObjPtr());
    if (object == nullptr) {
      object = NewObject<GDIDeviceFunction_I>(const_cast<DCDParser::CInterface*>(function->GetDCDParserObj()));
      const int16_t status = object == nullptr ? COERR_MEMORY : object->GetCreationStatus();
      if (status != 0) {
        held.reset();
        function->SetAPIObject(nullptr);
        m_pConnection->DeleteGDIDeviceFunction(function, 0, &none);
        delete object;
        return status;
      }
      object->Attach(function);
    }
    const int16_t refreshed = object->Refresh();
    if (refreshed != 0) {
      // Detached both ways first: the object's own deletion would delete
      // the engine function a second time.
      held.reset();
      function->SetAPIObject(nullptr);
      object->Attach(nullptr);
      m_pConnection->DeleteGDIDeviceFunction(function, 0, &none);
      delete object;
      return refreshed;
    }
  }
  const int16_t working = m_pConnection->GoToWorking(&none);
  TraceReturn(__LINE__, "GDIDeviceConnection_I", "Refresh");
  return working;
}

int16_t GDIDeviceFunction_I::Refresh() {
  TraceCall(__LINE__, "GDIDeviceFunction_I", "Refresh");
  CSharedLock lock(ObjSave());
  if (m_pDeviceFunction == nullptr) {
    return 0;
  }
  // A creation beside the refresh would not see the members a macro made
  // until they have their API objects, and would make a second one.
  const std::unique_lock<CCheckedRecursiveMutex> creating = LockMemberCreation();
  GDIERROR none;
  ClearGDIError(none);
  for (GDICOMOBJECT* comObject : Gather(m_pDeviceFunction, &GDIDEVICEFUNCTION::GetFirstComObject,
                                        &GDIDEVICEFUNCTION::GetNextComObject)) {
    // One deleted on the driver under a deletion of its function that
    // then failed stays retired without an object.
    if (comObject->IsRetired() || comObject->GetExternObjPtr() != nullptr) {
      continue;
    }
    auto* object = NewObject<GDIComObject_I>();
    const int16_t status = object == nullptr ? COERR_MEMORY : object->GetCreationStatus();
    if (status != 0) {
      comObject->SetAPIObject(nullptr);
      m_pDeviceFunction->DeleteGDIComObj(0, comObject, &none);
      delete object;
      return status;
    }
    object->Attach(comObject);
    GDIDATA* input = comObject->GetInDataObj();
    GDIDATA* output = comObject->GetOutDataObj();
    if (input != nullptr && input == output) {
      // One node for both directions: the input gets a copy of its own.
      GDIDATA* copy = nullptr;
      const int16_t made = m_pDeviceFunction->GetGDIDriverPtr()->CreateEmptyData(copy);
      if (made != 0 || copy == nullptr) {
        return made != 0 ? made : COERR_MEMORY;
      }
      copy->CopyFrom(output);
      copy->DetachFromBlock();
      copy->AllocateData();
      comObject->ReplaceDataObj(copy);
      input = copy;
    }
    const int16_t set = object->SetParameterObjects(input, output);
    if (set != 0) {
      // Detached both ways first: the object's own deletion would delete
      // the engine object a second time.
      comObject->SetAPIObject(nullptr);
      object->Attach(nullptr);
      m_pDeviceFunction->DeleteGDIComObj(0, comObject, &none);
      delete object;
      return set;
    }
  }
  for (GDIOPERATION* operation : Gather(m_pDeviceFunction, &GDIDEVICEFUNCTION::GetFirstOperation,
                                        &GDIDEVICEFUNCTION::GetNextOperation)) {
    if (operation->GetExternObjPtr() != nullptr) {
      continue;
    }
    auto* object = NewObject<GDIOperation_I>();
    const int16_t status = object == nullptr ? COERR_MEMORY : object->GetCreationStatus();
    if (status != 0) {
      operation->SetAPIObject(nullptr);
      delete object;
      return status;
    }
    object->Attach(operation);
    const int16_t set = object->SetParameterObjects(operation->GetInDataObj(), operation->GetOutDataObj());
    if (set != 0) {
      operation->SetAPIObject(nullptr);
      delete object;
      return set;
    }
  }
  TraceReturn(__LINE__, "GDIDeviceFunction_I", "Refresh");
  return 0;
}
