/*
 * Builds and tears down the virtual device and acts as the factory through which its device,
 * request connection and function objects are made. The constructor registers the function object
 * classes and sets up the state the listen passes need; the destructor undoes this, concluding
 * first and then leaving the listen table before the receive buffer is freed. The creation methods
 * hand results back through out pointers and report failures through SetError, so callers see a
 * code rather than an exception from the allocations made here.
 */
#include "VD5000_xm.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "CTCtrl.h"
#include "DITError.h"
#include "XmDevice.h"
#include "ID5000_Channel.h"
#include "ID5000_Device.h"
#include "ID5000_fnCS_InspStatus.h"

namespace {

// The most function objects of each class the virtual device holds at once.
constexpr uint32_t kClassLimits[] = {1, 0xFFFFFFFFu, 0, 0};

}  // namespace

CVD5000_xm::CVD5000_xm()
    : m_GeneralMutex(10000, "General-Mutex"),
      m_DestroyMutex(10000, "VD-Destroy-Mutex"),
      m_Log(4),
      m_IrList(this),
      m_Measurement(this) {
  CCommTask task(Placeholder_Call);
  // Entry i of kXmClasses is paired with entry i of kClassLimits, so both tables must keep the
  // same order; the destructor passes the same pairs.
  for (size_t i = 0; i < 4; ++i) {
    RegisterFuncObjectClass(kXmClasses[i], kClassLimits[i], &task, nullptr);
  }
  m_Log.SetName("ZUV_Morvik_General");
  enterListenTable();
  // One empty message header until the initiation brings the real buffer.
  m_pReceiveBuffer = static_cast<uint8_t*>(std::calloc(1, kXmHeaderBytes));
  // Size 0 goes with a failed allocation, so the recorded size never exceeds what the pointer
  // holds.
  m_ReceiveBufferSize = m_pReceiveBuffer != nullptr ? kXmHeaderBytes : 0;
}

CVD5000_xm::~CVD5000_xm() {
  CCommTask task(Placeholder_Call);
  for (size_t i = 0; i < 4; ++i) {
    UnregisterFuncObjectClass(kXmClasses[i], kClassLimits[i], &task, nullptr);
  }
  const CXmLabel label = Label("destructor");
  XM_LOG(&m_Log, XM_LOG_TRACE, "===API===========================");
  XM_LOG(&m_Log, XM_LOG_TRACE, "-->> %s", label.c_str());
  // In a destructor this virtual call resolves to this class's _Conclude, even if a derived class
  // overrides it. A failure is only logged, since destruction can't be called off.
  if (int16_t r = _Conclude(&task, nullptr); r != 0) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : _Conclude failed (%d=%s) : ignore", label.c_str(), r,
           task.GetErrorText().c_str());
  }
  // No listen tick reaches the virtual device once it is out of the table.
  leaveListenTable();
  // Taken and released at once: the lock protects nothing here, it only waits for a current holder
  // to finish. If it can't be had, a fixed delay takes its place.
  if (int16_t r = m_DestroyMutex.Lock(); r != 0) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : %s::LockMutex failed (%d) : wait %dms and destroy VD", label.c_str(),
           m_DestroyMutex.GetNameCStr(), r, 1000);
    GetPA().os_delay(1000);
  } else {
    m_DestroyMutex.Unlock();
  }
  XM_LOG(&m_Log, XM_LOG_TRACE, "<<-- %s (OK)", label.c_str());
  std::free(m_pReceiveBuffer);
}

std::string CVD5000_xm::GetDeviceName(void* initData) {
  return MorvikDeviceName(static_cast<const T_XM_INIT_DATA*>(initData));
}

int16_t CVD5000_xm::CreateDevice(void* initData, const char* deviceName, CDevice** device, CCommTask* task,
                                 EXE_ERROR* record) {
  if (device != nullptr) *device = nullptr;
  // Copied before the device pointer is checked, so the stored data changes even when the call
  // then fails. Null leaves the earlier data in place.
  if (initData != nullptr) std::memcpy(&m_InitData, initData, sizeof(m_InitData));
  if (device == nullptr) return SetError(GDIERROR_EXE_RE_MEM_UNA, task, record);
  CMorvik_Device* made = MakeXmDevice<CMorvik_Device, CDITError>(this, deviceName);
  if (made == nullptr) return SetError(GDIERROR_EXE_RE_MEM_UNA, task, record);
  *device = made;
  return 0;
}

int16_t CVD5000_xm::DeleteDevice(CDevice* device, CCommTask*, EXE_ERROR*) {
  // What the device logs as it goes lands in this virtual device's log.
  if (auto* morvik = dynamic_cast<CMorvik_Device*>(device); morvik != nullptr) morvik->SetLog(&m_Log);
  DeleteXmDevice(device);
  return 0;
}

int16_t CVD5000_xm::_CreateDeviceConnection(CDevice* device, void* initData, CCommTask* task, EXE_ERROR* record) {
  if (initData == nullptr) return SetError(GDIERROR_CALL_NOTEXE, task, record);
  if (device == nullptr) return SetError(GDIERROR_EXE_RE_MEM_UNA, task, record);
  CConnection* connection = nullptr;
  // The new connection's pointer is dropped here; later users look it up through
  // getRequestConnection.
  return device->CreateConnection(this, initData, 0, &connection, task, record);
}

int16_t CVD5000_xm::_CheckDeleteDevice(CDevice* device, CCommTask* task, EXE_ERROR* record) {
  return device != nullptr ? 0 : SetError(GDIERROR_EXE_RE_MEM_UNA, task, record);
}

int16_t CVD5000_xm::_CreateFuncObject(uint32_t classId, void*, CFuncObject** object, CCommTask* task,
                                      EXE_ERROR* record) {
  if (object != nullptr) *object = nullptr;
  CFuncObject* made = nullptr;
  switch (classId) {
    // The nothrow form gives null when memory runs out, which the check after the switch turns
    // into an error code.
    case kXmClassDevice: made = new (std::nothrow) CID5000_Device(this); break;
    case kXmClassControlCallBack: made = new (std::nothrow) CID5000_fnCS_ControlCallBack(this); break;
    case kXmClassInspection: made = new (std::nothrow) CID5000_fnCS_Inspection(this); break;
    case kXmClassChannel: made = new (std::nothrow) CID5000_Channel(this); break;
    default: return SetError(GDIERROR_EXE_DE_FUNCID_UNDEF, task, record);
  }
  if (made == nullptr) return SetError(GDIERROR_EXE_RE_MEM_UNA, task, record);
  if (object != nullptr) *object = made;
  return 0;
}

int16_t CVD5000_xm::_CheckFuncObjectClass(uint32_t classId, CCommTask* task, EXE_ERROR* record) {
  for (uint32_t id : kXmClasses) {
    if (id == classId) return 0;
  }
  return SetError(GDIERROR_EXE_DE_FUNCID_UNDEF, task, record);
}

// Logs the end of an API call and returns the code unchanged, so that a caller can leave with it
// in one statement. A null task gives an empty error text.
int16_t CVD5000_xm::Exit(const CXmLabel& label, int16_t code, CCommTask* task) {
  if (code == 0) {
    XM_LOG(&m_Log, XM_LOG_TRACE, "<<-- %s (OK)", label.c_str());
  } else {
    XM_LOG(&m_Log, XM_LOG_TRACE, "<<-- %s (%d : %s)", label.c_str(), code,
           task != nullptr ? task->GetErrorText().c_str() : "");
  }
  return code;
}
