// The driver's connections: opening a connection of a DCD module, closing
// it, and the two maps that find a connection by object and by the VD
// handle the driver gave it.
#include <cinttypes>
#include <cstdio>

#include "COErr.h"
#include "DCD_APIClasses_src/DCD.h"
#include "EngineProtocol.h"
#include "EngineText.h"
#include "GDIData.h"
#include "GDIDevFuncMember.h"
#include "GDIDeviceFunction.h"
#include "GDIDriver.h"
#include "VDConnection.h"

using enginetext::Text;

// Opens, registers, finds and closes a driver's connections, and keeps the one control connection
// with its transition operations. OpenVDConnection and CreateVDConnection both go through
// OpenConnection, which reserves an instance name before the VDCONNECTION opens itself. A name is
// taken while its connection is among those being opened or those registered, and the lock of
// m_VDConnections covers the move between the two. The control connection is shared by count:
// CreateCtrlVD adds a user, and CloseVDConnection takes one away and closes only when none is left
// and no hold is set.
int16_t GDIDRIVER::OpenVDConnection(uint32_t moduleId, const STRING& instanceName, uint8_t async,
                                    GDIINSTANCE*& connection, GDIERROR* error, GDIDATA* initiateData,
                                    CGDIENGINECALLBACK* owner) {
  return OpenConnection(true, moduleId, STRING(""), instanceName, async, connection, error, initiateData,
                        owner);
}

// Passes api as false: the caller's name is kept even when a description is loaded, errors are not
// logged to the API protocol, and a module id the description lacks is no failure, the connection
// then getting a null module.
int16_t GDIDRIVER::CreateVDConnection(uint32_t moduleId, const STRING& name, const STRING& instanceName,
                                      uint8_t async, GDIINSTANCE*& connection, GDIERROR* error,
                                      GDIDATA* initiateData, CGDIENGINECALLBACK* owner) {
  return OpenConnection(false, moduleId, name, instanceName, async, connection, error, initiateData, owner);
}

int16_t GDIDRIVER::OpenConnection(bool api, uint32_t moduleId, const STRING& name, const STRING& instanceName,
                                  uint8_t async, GDIINSTANCE*& connection, GDIERROR* error,
                                  GDIDATA* initiateData, CGDIENGINECALLBACK* owner) {
  constexpr const char* kFunction = "GDIDRIVER::OpenVDConnection";
  // Cleared first, so that each failing return below leaves the caller with null; it is set only
  // after a successful open.
  connection = nullptr;
  // Every return passes through here so that an API call is logged with its final code, success
  // included; the code itself comes back unchanged.
  auto result = [&](int16_t code, const char* codeName) {
    if (api) {
      g_APIProtocol.LogError(m_DriverName, m_InstanceName, STRING(""), kFunction, error, code, codeName);
    }
    return code;
  };
  // Id 0 is the control module, which CreateCtrlVD alone opens.
  if (moduleId == 0) {
    return result(COERR_MODULNOTFOUND, "COERR_MODULNOTFOUND");
  }
  // A connection of a described module hands the driver the description's
  // data: not to a library the description is not written for, whichever
  // road loaded it.
  if (IsDCDAvailable() != 0) {
    const int16_t described = CheckDescribedDriver(error);
    if (described != 0) {
      return result(described, "ERROR");
    }
  }
  m_ObjSave.LockNonExclusive(true);
  DCDParser::CModule* module = nullptr;
  const bool moduleFound =
      IsDCDAvailable() != 0 && m_DCD.GetModuleByID(module, moduleId) && module != nullptr;
  m_ObjSave.UnLockNonExclusive();
  const bool described = api && IsDCDAvailable() != 0;
  // Made without the driver lock: its trees come from the driver's
  // factories, which take the lock themselves. Made before its name is
  // checked, so that the check and the reservation are one step.
  VDCONNECTION* made = nullptr;
  try {
    // An API open has no name of its own and takes the module's; otherwise the caller's name
    // stands. Whatever the constructor throws is reported as COERR_MEMORY.
    made = new VDCONNECTION(this, described && moduleFound ? STRING(module->GetName()) : name, instanceName);
  } catch (...) {
    return result(COERR_MEMORY, "COERR_MEMORY");
  }
  // A default name is built only for a described module opened with a blank instance name. A false
  // answer means the given name is already in use.
  if (!ReserveVDConnectionName(made, described && moduleFound && instanceName.IsBlank())) {
    // The open has not been tried yet, so the object goes through DiscardUncreated; the plain
    // delete further down is for one whose OpenVDConnection has run.
    GDIINSTANCE::DiscardUncreated(made);
    return result(COERR_VDCONNECTIONNOTFOUND, "COERR_VDCONNECTIONNOTFOUND");
  }
  if (described && !moduleFound) {
    // Its destructor takes it out of the connections being opened.
    GDIINSTANCE::DiscardUncreated(made);
    return result(COERR_MODULNOTFOUND, "COERR_MODULNOTFOUND");
  }
  // Module and owner must be in place before OpenVDConnection starts, as an asynchronous open may
  // go on after that call returns.
  made->SetDCDParserObj(moduleFound ? module : nullptr, moduleId);
  made->SetOwner(owner);
  const int16_t code = made->OpenVDConnection(async, error, initiateData);
  // Only negative codes are failures; zero and positive codes hand out the connection and are
  // returned as they are.
  if (code < 0) {
    // After a timeout the object is deliberately kept alive, but the caller still gets null and
    // only the code. Every other failure deletes it.
    if (code == COERR_TIMEOUT) {
      g_DriverProtocol.LogLine("GDIDRIVER::CreateCtrlVD",
                               "refConnection->OpenVDConnection failed (COERR_TIMEOUT) - don't delete VDConnection");
    } else {
      char text[120];
      std::snprintf(text, sizeof text, "refConnection->OpenVDConnection failed(%d) - delete VDConnection", code);
      g_DriverProtocol.LogLine("GDIDRIVER::CreateCtrlVD", text);
      delete made;
    }
    return result(code, nullptr);
  }
  connection = made;
  return result(code, nullptr);
}

// Looks the pointer up among the registered connections before using it, so an unknown or already
// deleted one gives COERR_VDCONNECTIONNOTFOUND.
int16_t GDIDRIVER::CloseVDConnection(GDIINSTANCE* connection, uint8_t async, GDIERROR* error) {
  m_ObjSave.LockNonExclusive(true);
  // Compared as objects of the base: the pointer may name a connection
  // that is gone, which must not be read.
  VDCONNECTION* registered = nullptr;
  m_VDConnections.Visit([&](VDCONNECTION*, VDCONNECTION* candidate) {
    if (static_cast<GDIINSTANCE*>(candidate) == connection) {
      registered = candidate;
      return false;
    }
    return true;
  });
  if (connection == nullptr || registered == nullptr) {
    m_ObjSave.UnLockNonExclusive();
    return COERR_VDCONNECTIONNOTFOUND;
  }
  // The control connection is shared, so a close first gives back one use. With two users, the
  // first close lowers the count to 1 and returns 0 with the connection still open; the second
  // reaches 0 and goes on to the real close, unless the hold flag is set.
  if (registered == m_poControlVD) {
    if (m_ControlVDUsers > 0) {
      --m_ControlVDUsers;
    }
    if (m_HoldFlag != 0 || m_ControlVDUsers > 0) {
      m_ObjSave.UnLockNonExclusive();
      return 0;
    }
  }
  // The driver lock is released before the close, so that other threads are not kept waiting for
  // it while the close runs.
  m_ObjSave.UnLockNonExclusive();
  return registered->CloseVDConnection(async, error);
}

// The connection must have its VD handle by now, since the handle is the key in m_VDHandles;
// DeleteMember later uses the same key to take it out.
int16_t GDIDRIVER::RegisterVDConnection(VDCONNECTION* connection) {
  // Its name moves from the connections being opened to the registered
  // ones in one step.
  m_VDConnections.Lock();
  m_OpeningVDConnections.Register(connection);
  m_VDHandles.Insert(connection->GetVDHandle(), connection);
  m_VDConnections.Insert(connection, connection);
  m_VDConnections.Unlock();
  return 0;
}

int16_t GDIDRIVER::DeleteMember(VDCONNECTION* connection) {
  VDCONNECTION* byHandle = nullptr;
  // The handle entry is removed only if it still names this connection. If handle 5 has since been
  // entered for another connection, that newer entry must survive the end of the old one.
  if (m_VDHandles.Find(connection->GetVDHandle(), byHandle) == 0 && byHandle == connection) {
    m_VDHandles.Remove(connection->GetVDHandle());
  }
  m_VDConnections.Lock();
  m_OpeningVDConnections.Remove(connection);
  m_VDConnections.Remove(connection);
  m_VDConnections.Unlock();
  // Once m_poControlVD is null, the next CreateCtrlVD makes a new control connection instead of
  // counting a user on the deleted one.
  if (m_poControlVD == connection) {
    // The transition function goes with the control virtual device.
    for (auto& slot : m_TransitionOps) {
      slot.store(nullptr);
    }
    m_pControlDevFunc = nullptr;
    m_poControlVD = nullptr;
  }
  return 0;
}

// Turns a handle given by the driver back into its connection. The result is not held; a caller
// that needs it to stay uses HoldVDConnection.
int16_t GDIDRIVER::FindVDConnectionByHandle(uint32_t vdHandle, VDCONNECTION*& connection) {
  connection = nullptr;
  return m_VDHandles.Find(vdHandle, connection) == 0 ? 0 : COERR_VDCONNECTIONNOTFOUND;
}

int16_t GDIDRIVER::GetFirstVDConnection(VDCONNECTION*& connection) {
  return m_VDConnections.GetFirst(connection) == 0 ? 0 : COCODE_END_OF_ITERATION;
}

int16_t GDIDRIVER::GetNextVDConnection(VDCONNECTION*& connection) {
  // The same variable is the key to go on from and the place for the result, so the caller passes
  // back what the last call returned. Nothing is held between steps, unlike in
  // HoldNextVDConnection.
  return m_VDConnections.GetAfter(connection, connection) == 0 ? 0 : COCODE_END_OF_ITERATION;
}

// Each success leaves one hold on the returned connection, which the caller must release, because
// the connection's destructor waits for the holds. At the end connection is null and no hold is
// taken.
int16_t GDIDRIVER::HoldNextVDConnection(VDCONNECTION*& connection) {
  VDCONNECTION* const after = connection;
  connection = nullptr;
  // Found and held in one step under the map's lock: a connection in the
  // map is not yet being destroyed, and its destructor takes it out under
  // the same lock before it waits for the holds.
  m_VDConnections.Lock();
  VDCONNECTION* found = nullptr;
  const bool more = m_VDConnections.GetAfter(after, found) == 0 && found != nullptr;
  if (more) {
    found->Hold();
    connection = found;
  }
  m_VDConnections.Unlock();
  return more ? 0 : COCODE_END_OF_ITERATION;
}

bool GDIDRIVER::HoldVDConnection(VDCONNECTION* connection) {
  m_VDConnections.Lock();
  VDCONNECTION* found = nullptr;
  // The pointer serves only as a key until the map confirms it, so a connection that is already
  // gone is refused without being read.
  const bool there = connection != nullptr && m_VDConnections.Find(connection, found) == 0 && found == connection;
  if (there) {
    found->Hold();
  }
  m_VDConnections.Unlock();
  return there;
}

bool GDIDRIVER::IsVDConnectionNameUsed(const STRING& instanceName) {
  // Blank names are never in use, so several connections without an instance name can exist side
  // by side.
  if (instanceName.IsBlank()) {
    return false;
  }
  bool used = false;
  m_VDConnections.Visit([&](VDCONNECTION*, VDCONNECTION* connection) {
    used = connection->GetInstanceName() == instanceName;
    // The walk has to end at the first match, or the next connection would overwrite used with its
    // own answer.
    return !used;
  });
  // A connection being opened has its name already.
  return used || m_OpeningVDConnections.Any(
                     [&](VDCONNECTION* connection) { return connection->GetInstanceName() == instanceName; });
}

// Tests the name and enters the connection under one lock, so two threads opening with the same
// name cannot both find it free. On false nothing has been entered and the caller disposes of the
// connection.
bool GDIDRIVER::ReserveVDConnectionName(VDCONNECTION* connection, bool defaultName) {
  m_VDConnections.Lock();
  if (defaultName) {
    // The count alone names a connection still there once one made before
    // it was deleted: the numbers count on past the names in use.
    for (uint32_t n = m_VDConnections.Count() + m_OpeningVDConnections.Count() + 1;; ++n) {
      char number[16];
      std::snprintf(number, sizeof number, "_%" PRIu32, n);
      connection->SetInstanceName(connection->GetName() + STRING(number));
      if (!IsVDConnectionNameUsed(connection->GetInstanceName())) {
        break;
      }
    }
  }
  // For a name given by the caller this is the only test; a default name has just passed the same
  // one under the same lock.
  const bool free = !IsVDConnectionNameUsed(connection->GetInstanceName());
  if (free) {
    m_OpeningVDConnections.Enter(connection);
  }
  m_VDConnections.Unlock();
  return free;
}

// While the flag is set, CloseVDConnection still counts users down but leaves the control
// connection open even at zero.
void GDIDRIVER::SetHoldConnections() {
  m_ObjSave.LockNonExclusive(true);
  m_HoldFlag = 1;
  m_ObjSave.UnLockNonExclusive();
}

// Clears the flag and closes nothing. A control connection left with zero users stays open until a
// further CloseVDConnection names it, or CreateCtrlVD counts a new user on it.
void GDIDRIVER::ResetHoldConnections() {
  m_ObjSave.LockNonExclusive(true);
  m_HoldFlag = 0;
  m_ObjSave.UnLockNonExclusive();
}

// Hands out the control connection, making it on first use. With a description loaded, module 0
// must exist in it; without one the connection gets a blank name and a null module.
int16_t GDIDRIVER::CreateCtrlVD(uint8_t async, GDIERROR* error, GDIINSTANCE*& connection) {
  connection = nullptr;
  DCDParser::CModule* module = nullptr;
  const bool moduleFound = IsDCDAvailable() != 0 && m_DCD.GetModuleByID(module, 0) && module != nullptr;
  if (IsDCDAvailable() != 0 && !moduleFound) {
    return COERR_MODULNOTFOUND;
  }
  if (m_poControlVD != nullptr) {
    ++m_ControlVDUsers;
  } else {
    // Made without the driver lock: its trees come from the driver's
    // factories, which take the lock themselves.
    const STRING name(moduleFound ? module->GetName() : "");
    VDCONNECTION* made = nullptr;
    try {
      made = new VDCONNECTION(this, name, name);
    } catch (...) {
      return COERR_MEMORY;
    }
    made->SetDCDParserObj(moduleFound ? module : nullptr, 0);
    // Set before the open, so that the object is already known as the control connection while it
    // runs; a failed open takes it back below.
    m_poControlVD = made;
    const int16_t code = made->OpenVDConnection(async, error, nullptr);
    if (code < 0) {
      m_poControlVD = nullptr;
      if (code == COERR_TIMEOUT) {
        g_DriverProtocol.LogLine("GDIDRIVER::CreateCtrlVD",
                                 "m_poControlVD->OpenVDConnection failed (COERR_TIMEOUT) - don't delete VDConnection");
      } else {
        char text[120];
        std::snprintf(text, sizeof text, "m_poControlVD->OpenVDConnection failed(%d) - delete VDConnection", code);
        g_DriverProtocol.LogLine("GDIDRIVER::CreateCtrlVD", text);
        delete made;
      }
      return code;
    }
    // Counting starts only after a successful open, with this caller as the first user.
    m_ControlVDUsers = 1;
  }
  VDCONNECTION* control = static_cast<VDCONNECTION*>(m_poControlVD);
  // A reused connection, too, is given the module just looked up.
  control->SetDCDParserObj(moduleFound ? module : nullptr, 0);
  connection = control;
  return 0;
}

int16_t GDIDRIVER::Identify(GDIIdentData* record, uint8_t async, GDIERROR* error) {
  constexpr const char* kFunction = "GDIDRIVER::Identify";
  g_APIProtocol.LogLine(kFunction, Text(m_DriverName));
  GDIINSTANCE* control = m_poControlVD;
  const int16_t code = control != nullptr ? static_cast<VDCONNECTION*>(control)->Identify(record, async, error)
                                          : COERR_VDCONNECTIONNOTFOUND;
  g_APIProtocol.LogError(m_DriverName, m_InstanceName, STRING(""), kFunction, error, code,
                         code == COERR_VDCONNECTIONNOTFOUND ? "COERR_VDCONNECTIONNOTFOUND" : nullptr);
  return code;
}

// Makes the function object on the control connection and fills one slot for each transition.
// Later calls only count another user and return the same object, so the control connection must
// exist first.
int16_t GDIDRIVER::CreateTransitionFunction(GDIERROR* error, GDIINSTANCE*& function) {
  function = nullptr;
  if (m_poControlVD == nullptr) {
    return COERR_MODULNOTFOUND;
  }
  if (m_pControlDevFunc != nullptr) {
    ++m_ControlFctUsers;
    function = m_pControlDevFunc;
    return 0;
  }
  auto* control = static_cast<VDCONNECTION*>(m_poControlVD);
  const STRING name("TransitionFct");
  GDIDEVICEFUNCTION* made = nullptr;
  // The skeleton's control class is interface 2.
  const int16_t code = IsDCDAvailable() != 0
                           ? control->CreateGDIDeviceFunction(name, name, 0, made, nullptr, error)
                           : control->CreateGDIDeviceFunctionById(2, name, name, 0, made, nullptr, error);
  if (code != 0 || made == nullptr) {
    return code != 0 ? code : COERR_MEMORY;
  }
  m_pControlDevFunc = made;
  // The position in this table is the slot number that GetTransitionOperation and TransitionSlotOf
  // work with, and the id is 11 plus the slot: slot 3 is StartWorking, 14. Reordering the rows
  // would change what a slot means to their callers.
  static const struct {
    const char* name;
    uint32_t id;
  } kTransitions[kTransitionCount] = {{"StartDefinition", 11}, {"EndDefinition", 12},    {"AddDefinition", 13},
                                      {"StartWorking", 14},    {"EndWorking", 15},       {"ChangeDefinition", 16},
                                      {"ClearAllObject", 17}};
  for (int32_t slot = 0; slot < kTransitionCount; ++slot) {
    const STRING transition(kTransitions[slot].name);
    GDIOPERATION* operation = nullptr;
    int16_t result = 0;
    if (IsDCDAvailable() != 0) {
      GDIDATA* input = nullptr;
      GDIDATA* output = nullptr;
      result = made->InitDCDOperationById(kTransitions[slot].id, transition, operation, input, output);
    } else {
      // Without a description the operation's one parameter is the handle.
      GDIDATA* handle = nullptr;
      result = CreateDataTypeULong(STRING("APIHND"), STRING("VdHandle"), handle);
      if (result == 0) {
        result = made->InitGDIOperationById(kTransitions[slot].id, transition, transition, operation, handle,
                                               nullptr);
        // A refused handle node was not taken over by the operation, so it is deleted here.
        if (result != 0) {
          delete handle;
        }
      }
    }
    if (result != 0) {
      return result;
    }
    m_TransitionOps[slot].store(operation);
  }
  m_ControlFctUsers = 1;
  function = made;
  return 0;
}

GDIOPERATION* GDIDRIVER::GetTransitionOperation(int32_t slot) const {
  // Null means either a slot out of range or one not filled, as before CreateTransitionFunction or
  // after the control connection is gone.
  return slot >= 0 && slot < kTransitionCount ? m_TransitionOps[slot].load() : nullptr;
}

int32_t GDIDRIVER::TransitionSlotOf(const GDIINSTANCE* object) const {
  for (int32_t slot = 0; slot < kTransitionCount; ++slot) {
    // The null test matters because an empty slot also loads as null and would otherwise match a
    // null object. Both sides are compared as base pointers.
    if (object != nullptr && static_cast<const GDIINSTANCE*>(m_TransitionOps[slot].load()) == object) {
      return slot;
    }
  }
  return -1;
}
