// The device functions of a connection: made by interface name or id,
// made for a function-object handle the driver reported, deleted, walked,
// and asked for a communication object by its global object id.
#include <cinttypes>
#include <cstdio>
#include <new>

#include "COErr.h"
#include "DCD_APIClasses_src/DCD.h"
#include "DCD_APIClasses_src/DCDObjectViews.h"
#include "EngineProtocol.h"
#include "EngineTestPoint.h"
#include "EngineText.h"
#include "GDIData.h"
#include "GDIDevFuncMember.h"
#include "GDIDeviceFunction.h"
#include "GDIDriver.h"
#include "OrderThread.h"
#include "VDConnection.h"

using enginetext::ClearRecord;
using enginetext::Text;

DCDParser::CInterface* VDCONNECTION::FindInterface(const STRING& name) {
  DCDParser::CInterface* interface = nullptr;
  if (m_pDCDModule != nullptr && m_pDCDModule->GetInterfaceByName(interface, Text(name)) && interface != nullptr) {
    return interface;
  }
  if ((m_Id == 0 || m_Id == 1) && m_pDriver->IsVersion42() != 0 &&
      m_pDriver->GetDCDParser()->GetInterfaceByName(interface, Text(name)) && interface != nullptr) {
    return interface;
  }
  return nullptr;
}

DCDParser::CInterface* VDCONNECTION::FindInterface(uint32_t id) {
  DCDParser::CInterface* interface = nullptr;
  if (m_pDCDModule != nullptr && m_pDCDModule->GetInterfaceByID(interface, id) && interface != nullptr) {
    return interface;
  }
  return nullptr;
}

int16_t VDCONNECTION::GetCreateParameterData(const STRING& interfaceName, GDIDATA*& data) {
  data = nullptr;
  CInstanceSharedLock lock(*this);
  if (!lock.IsValid()) {
    return COERR_INVALIDOBJECT;
  }
  DCDParser::CInterface* interface = FindInterface(interfaceName);
  if (interface == nullptr) {
    return COERR_DEVFUNCNOTFOUND;
  }
  GDIDATA* made = nullptr;
  try {
    made = new (std::nothrow) GDIDATA(m_pDriver, nullptr);
  } catch (int) {
    made = nullptr;
  }
  if (made == nullptr) {
    return COERR_MEMORY;
  }
  int16_t code = m_pDriver->AddMember(made);
  if (code == 0) {
    code = made->BuildFromInterface(interface);
  }
  if (code != 0) {
    delete made;
    // An interface without create parameters has no tree to hand out.
    return code == COCODE_INCOMPLETE_TYPE ? 0 : code;
  }
  made->SetVDConnection(this);
  data = made;
  return 0;
}

int16_t VDCONNECTION::MakeDeviceFunction(const char* function, uint32_t interfaceId, const STRING& name,
                                         const STRING& instanceName, uint8_t async,
                                         GDIDEVICEFUNCTION*& deviceFunction, GDIDATA* createData, GDIERROR* error,
                                         bool byName) {
  deviceFunction = nullptr;
  const STRING vd = STRING("VD: ") + m_InstanceName;
  const STRING fo = STRING("FO: ") + instanceName;
  g_APIProtocol.LogLine(function, Text(vd + STRING(" ") + fo + STRING("  DevFunc: ") + name));
  auto exitEntry = [&](int16_t code, const char* codeName) {
    if (codeName == nullptr && code <= -1000) {
      codeName = COErrName(code);
    }
    g_APIProtocol.LogError(vd, fo, STRING(""), function, error, code, codeName);
    return code;
  };
  CInstanceSharedLock lock(*this);
  ClearRecord(error);
  if (!lock.IsValid()) {
    return exitEntry(COERR_INVALIDOBJECT, "COERR_INVALIDOBJECT");
  }
  GDIDEVICEFUNCTION* made = nullptr;
  try {
    made = new GDIDEVICEFUNCTION(name, instanceName, m_pDriver, this, 0);
  } catch (...) {
    return exitEntry(COERR_MEMORY, "COERR_MEMORY");
  }
  // The name is checked and taken in one step under the map's lock, in
  // which its registration moves it from the pending set to the map: two
  // creations of one name never both pass. Until its completion registers
  // it, a creation the driver takes on is the connection's to delete with
  // it.
  m_DeviceFunctions.Lock();
  const bool nameUsed = IsDevFuncNameUsed(instanceName);
  if (!nameUsed) {
    m_CreatingDeviceFunctions.Enter(made);
  }
  m_DeviceFunctions.Unlock();
  if (nameUsed) {
    GDIINSTANCE::DiscardUncreated(made);
    return exitEntry(COERR_CREATEDEVFUNC, "COERR_CREATEDEVFUNC");
  }
  EngineTestPoint(eTestPointMemberNameTaken, made);
  DCDParser::CInterface* interface = byName ? FindInterface(name) : nullptr;
  if (byName) {
    if (interface == nullptr) {
      m_CreatingDeviceFunctions.Remove(made);
      GDIINSTANCE::DiscardUncreated(made);
      return exitEntry(COERR_DEVFUNCNOTFOUND, "COERR_DEVFUNCNOTFOUND");
    }
    made->SetDCDParserObj(interface, interface->GetID());
  } else {
    made->SetId(interfaceId);
  }
  const int16_t code =
      m_CreatingDeviceFunctions.Run(made, [&] { return made->CreateOnDriver(async, createData, error); });
  if (code < 0) {
    // A creation the driver still runs keeps it until it has ended.
    GDIINSTANCE::DeleteFailedCreation(made);
    return exitEntry(code, nullptr);
  }
  if (!byName) {
    interface = FindInterface(interfaceId);
    if (interface != nullptr) {
      made->SetDCDParserObj(interface, interfaceId);
    }
  }
  deviceFunction = made;
  return exitEntry(code, code == COERR_ASYNC_OK ? "COERR_ASYNC_OK" : nullptr);
}

int16_t VDCONNECTION::CreateGDIDeviceFunction(const STRING& interfaceName, const STRING& instanceName, uint8_t async,
                                              GDIDEVICEFUNCTION*& deviceFunction, GDIDATA* createData,
                                              GDIERROR* error) {
  return MakeDeviceFunction("VDCONNECTION::CreateGDIDeviceFunction", 0, interfaceName, instanceName, async,
                            deviceFunction, createData, error, true);
}

int16_t VDCONNECTION::CreateGDIDeviceFunctionById(uint32_t interfaceId, const STRING& name,
                                                  const STRING& instanceName, uint8_t async,
                                                  GDIDEVICEFUNCTION*& deviceFunction, GDIDATA* createData,
                                                  GDIERROR* error) {
  return MakeDeviceFunction("VDCONNECTION::CreateGDIDeviceFunctionById", interfaceId, name, instanceName, async,
                            deviceFunction, createData, error, false);
}

int16_t VDCONNECTION::GetDynamicDeviceFunction(uint32_t foHandle, uint32_t interfaceId,
                                               THeld<GDIDEVICEFUNCTION>& deviceFunction) {
  deviceFunction.reset();
  // A function on its way out is not handed out, nor made again for its
  // handle.
  auto handOut = [&deviceFunction](GDIDEVICEFUNCTION* held) -> int16_t {
    THeld<GDIDEVICEFUNCTION> function(held);
    if (function->IsGoing()) {
      return COERR_INVALIDOBJECT;
    }
    deviceFunction = std::move(function);
    return 0;
  };
  CInstanceSharedLock lock(*this);
  if (!lock.IsValid()) {
    return COERR_INVALIDOBJECT;
  }
  GDIDEVICEFUNCTION* known = HoldByHandle(foHandle);
  if (known != nullptr) {
    return handOut(known);
  }
  DCDParser::CInterface* interface = FindInterface(interfaceId);
  if (interface == nullptr) {
    return COERR_DEVFUNCNOTFOUND;
  }
  const STRING name(interface->GetName());
  for (;;) {
    m_DeviceFunctions.Lock();
    const STRING instanceName = FreeDynamicName(name);
    m_DeviceFunctions.Unlock();
    GDIDEVICEFUNCTION* made = nullptr;
    try {
      made = new GDIDEVICEFUNCTION(name, instanceName, m_pDriver, this, 1);
    } catch (...) {
      return COERR_MEMORY;
    }
    made->SetDCDParserObj(interface, interfaceId);
    made->SetFOHandle(foHandle);
    EngineTestPoint(eTestPointDynamicFunctionMade, made);
    // Looked up again and registered in one step under the map's lock: two
    // resolutions of one handle at once register one function, which both
    // hand out, and none is registered once the destructor has closed the
    // connection to new functions.
    m_DeviceFunctions.Lock();
    known = HoldByHandle(foHandle);
    const bool nameTaken = known == nullptr && IsDevFuncNameUsed(instanceName);
    const bool registered = known == nullptr && !nameTaken && RegisterLocked(made);
    if (registered) {
      made->Hold();
    }
    m_DeviceFunctions.Unlock();
    if (registered) {
      deviceFunction.reset(made);
      return 0;
    }
    // Nothing of it is deleted on the driver: the handle is the registered
    // function's, the connection goes, or another function has taken the
    // name meanwhile (made again with the next free one).
    GDIINSTANCE::DiscardUncreated(made);
    if (!nameTaken) {
      return known != nullptr ? handOut(known) : COERR_INVALIDOBJECT;
    }
  }
}

STRING VDCONNECTION::FreeDynamicName(const STRING& interfaceName) {
  for (uint32_t n = m_DeviceFunctions.Count();; ++n) {
    char number[24];
    std::snprintf(number, sizeof number, "_DYN_FO_%" PRIu32, n);
    STRING candidate = interfaceName + STRING(number);
    if (!IsDevFuncNameUsed(candidate)) {
      return candidate;
    }
  }
}

GDIDEVICEFUNCTION* VDCONNECTION::HoldByHandle(uint32_t foHandle) {
  // Under the lock of the map that registers and takes functions (also for
  // the caller that holds it already): a function found by its handle is
  // not yet taken, and its destructor waits for the hold.
  m_DeviceFunctions.Lock();
  GDIDEVICEFUNCTION* found = nullptr;
  if (m_DeviceFunctionsByHandle.Find(foHandle, found) != 0) {
    found = nullptr;
  }
  if (found != nullptr) {
    found->Hold();
  }
  m_DeviceFunctions.Unlock();
  return found;
}

int16_t VDCONNECTION::DeleteGDIDeviceFunction(GDIDEVICEFUNCTION* deviceFunction, uint8_t async, GDIERROR* error) {
  constexpr const char* kFunction = "VDCONNECTION::DeleteGDIDeviceFunction";
  const STRING vd = STRING("VD: ") + m_InstanceName;
  // The name is read only from a device function of this connection: the
  // pointer may name one that is gone.
  GDIDEVICEFUNCTION* registered = nullptr;
  const bool known = deviceFunction != nullptr && m_DeviceFunctions.Find(deviceFunction, registered) == 0;
  g_APIProtocol.LogLine(
      kFunction, Text(vd + STRING(" DevFunc: ") + (known ? deviceFunction->GetInstanceName() : STRING(""))));
  int16_t code = 0;
  {
    CInstanceSharedLock lock(*this);
    ClearRecord(error);
    if (!lock.IsValid()) {
      code = COERR_INVALIDOBJECT;
    } else if (deviceFunction == nullptr || m_DeviceFunctions.Find(deviceFunction, registered) != 0) {
      code = COERR_DEVFUNCNOTFOUND;
    } else {
      code = deviceFunction->DeleteGDIDeviceFunction(async, error);
    }
  }
  g_APIProtocol.LogError(vd, STRING(""), STRING(""), kFunction, error, code, code <= -1000 ? COErrName(code) : nullptr);
  return code;
}

int16_t VDCONNECTION::GetFirstDeviceFunction(GDIDEVICEFUNCTION*& deviceFunction) {
  deviceFunction = nullptr;
  return m_DeviceFunctions.GetFirst(deviceFunction) == 0 ? 0 : COCODE_END_OF_ITERATION;
}

int16_t VDCONNECTION::GetNextDeviceFunction(GDIDEVICEFUNCTION*& deviceFunction) {
  GDIDEVICEFUNCTION* const after = deviceFunction;
  deviceFunction = nullptr;
  return m_DeviceFunctions.GetAfter(after, deviceFunction) == 0 ? 0 : COCODE_END_OF_ITERATION;
}

int16_t VDCONNECTION::HoldNextDeviceFunction(GDIDEVICEFUNCTION*& deviceFunction) {
  GDIDEVICEFUNCTION* const after = deviceFunction;
  deviceFunction = nullptr;
  // Found and held in one step under the map's lock: a function in the map
  // is not yet being destroyed, and its destructor takes it out under the
  // same lock before it waits for the holds.
  m_DeviceFunctions.Lock();
  GDIDEVICEFUNCTION* found = nullptr;
  const bool more = m_DeviceFunctions.GetAfter(after, found) == 0 && found != nullptr;
  if (more) {
    found->Hold();
    deviceFunction = found;
  }
  m_DeviceFunctions.Unlock();
  return more ? 0 : COCODE_END_OF_ITERATION;
}

std::vector<THeld<GDIDEVICEFUNCTION>> VDCONNECTION::HoldCreatingDeviceFunctions() {
  return m_CreatingDeviceFunctions.HoldAll();
}

bool VDCONNECTION::IsDevFuncNameUsed(const STRING& instanceName) {
  if (instanceName.IsBlank()) {
    return false;
  }
  bool used = false;
  m_DeviceFunctions.Visit([&](GDIDEVICEFUNCTION*, GDIDEVICEFUNCTION* function) {
    used = function->GetInstanceName() == instanceName;
    return !used;
  });
  // A function whose creation the driver still runs has its name already.
  return used || m_CreatingDeviceFunctions.Any([&](GDIDEVICEFUNCTION* function) {
           return function->GetInstanceName() == instanceName;
         });
}

int16_t VDCONNECTION::AddDeviceFunction(GDIDEVICEFUNCTION* deviceFunction) {
  m_DeviceFunctions.Lock();
  const bool open = RegisterLocked(deviceFunction);
  m_DeviceFunctions.Unlock();
  return open ? 0 : COERR_INVALIDOBJECT;
}

bool VDCONNECTION::RegisterLocked(GDIDEVICEFUNCTION* deviceFunction) {
  if (!m_CreatingDeviceFunctions.Register(deviceFunction)) {
    return false;
  }
  m_DeviceFunctions.Insert(deviceFunction, deviceFunction);
  m_DeviceFunctionsByHandle.Insert(deviceFunction->GetFOHandle(), deviceFunction);
  return true;
}

int16_t VDCONNECTION::RemoveDeviceFunction(GDIDEVICEFUNCTION* deviceFunction) {
  // Another device function may have been given the same handle since.
  GDIDEVICEFUNCTION* byHandle = nullptr;
  if (m_DeviceFunctionsByHandle.Find(deviceFunction->GetFOHandle(), byHandle) == 0 && byHandle == deviceFunction) {
    m_DeviceFunctionsByHandle.Remove(deviceFunction->GetFOHandle());
  }
  m_DeviceFunctions.Remove(deviceFunction);
  return 0;
}

bool VDCONNECTION::TakeDeviceFunction(GDIDEVICEFUNCTION* deviceFunction) {
  m_DeviceFunctions.Lock();
  const bool taken = deviceFunction->MarkTaken();
  if (taken) {
    m_CreatingDeviceFunctions.Remove(deviceFunction);
    RemoveDeviceFunction(deviceFunction);
    // The function keeps its connection until it has gone, on whichever
    // thread its taker deletes it; the connection's destructor waits for it.
    HoldForChild();
  }
  m_DeviceFunctions.Unlock();
  return taken;
}

bool VDCONNECTION::IsDriverCallRunningFor(GDIDEVICEFUNCTION* deviceFunction) {
  CGDIORDERTHREAD* thread = m_pDriver != nullptr ? m_pDriver->GetOrderThread() : nullptr;
  return thread != nullptr && thread->IsCallRunningFor([deviceFunction](GDIINSTANCE* target) {
    return target == deviceFunction || target->GetGDIDeviceFunctionObject() == deviceFunction;
  });
}

void VDCONNECTION::DeleteAllDeviceFunctions() {
  CInstanceSharedLock lock(*this);
  for (;;) {
    // Taken in one step with the lookup: a function in the map is whole,
    // and its own deletion, which takes it too, leaves it to this.
    GDIDEVICEFUNCTION* function = nullptr;
    bool taken = false;
    m_DeviceFunctions.Lock();
    if (m_DeviceFunctions.GetFirst(function) == 0) {
      taken = TakeDeviceFunction(function);
      if (!taken) {
        RemoveDeviceFunction(function);
      }
    }
    m_DeviceFunctions.Unlock();
    if (function == nullptr) {
      break;
    }
    if (!taken) {
      continue;
    }
    EngineTestPoint(eTestPointClearAllObjectTakes, function);
    function->Deactivate();
    // The driver still writes into a function that a call runs for: it
    // stays (retired) until the connection goes.
    if (function->HasApplicationObject() || IsDriverCallRunningFor(function)) {
      KeepRetiredDeviceFunction(function);
    } else {
      delete function;
    }
  }
}

void VDCONNECTION::KeepRetiredDeviceFunction(GDIDEVICEFUNCTION* deviceFunction) {
  deviceFunction->Retire();
  m_RetiredDeviceFunctions.Insert(deviceFunction, deviceFunction);
}

int16_t VDCONNECTION::GetFirstRetiredDeviceFunction(GDIDEVICEFUNCTION*& deviceFunction) {
  deviceFunction = nullptr;
  return m_RetiredDeviceFunctions.GetFirst(deviceFunction) == 0 ? 0 : COCODE_END_OF_ITERATION;
}

int16_t VDCONNECTION::ReleaseRetiredDeviceFunction(GDIDEVICEFUNCTION* deviceFunction) {
  GDIDEVICEFUNCTION* retired = nullptr;
  if (deviceFunction == nullptr || m_RetiredDeviceFunctions.Find(deviceFunction, retired) != 0) {
    return COERR_DEVFUNCNOTFOUND;
  }
  // One that a call still runs for (its caller gave up waiting) stays
  // until the connection goes: the driver still writes into it.
  if (IsDriverCallRunningFor(deviceFunction)) {
    return 0;
  }
  m_RetiredDeviceFunctions.Remove(deviceFunction);
  delete deviceFunction;
  return 0;
}

GDICOMOBJECT* VDCONNECTION::FindDevFuncMember(uint32_t globalObjectId) {
  CInstanceSharedLock lock(*this);
  if (!lock.IsValid() || m_DeviceFunctions.Count() == 0) {
    return nullptr;
  }
  GDICOMOBJECT* found = nullptr;
  m_DeviceFunctions.Visit([&](GDIDEVICEFUNCTION*, GDIDEVICEFUNCTION* function) {
    found = function->FindComObjByGlobObjId(globalObjectId);
    return found == nullptr;
  });
  return found;
}
