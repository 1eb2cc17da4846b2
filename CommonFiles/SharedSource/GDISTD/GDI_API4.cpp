#include "GDI_API4.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <thread>

#include "CTCtrl.h"
#include "CommObj.h"
#include "ControlVD.h"
#include "Device.h"
#include "DriverGuard.h"
#include "FuncObj.h"
#include "LogCtrl.h"
#include "PA_API4.h"
#include "VD.h"
#include "VDCtrl.h"

// ---- the skeleton's global objects ----

#if GDI_GEN43
// Built at library load in this order and torn down in reverse. The binding
// ("StdLog_PA", 1001) and the standard error object (1002) come first; they
// live with their modules.
CVDControl g_VDControl __attribute__((init_priority(1003))) (true);
CFuncControl g_FuncControl __attribute__((init_priority(1004))) (false);
CCommControl g_CommControl __attribute__((init_priority(1005))) (false);
CCommTaskControl g_CommTaskControl __attribute__((init_priority(1006))) (true);
CDeviceControl g_DeviceControl __attribute__((init_priority(1007))) (true);
CSTDLogControl g_StdLog __attribute__((init_priority(1008))) (false, "StdLog");

namespace {

// Built after the log (same priority, later in this file), so torn down
// first: it ends every virtual device, with its function objects, devices
// and jobs, while all the registries they use still exist.
struct CSkeletonTearDown {
  ~CSkeletonTearDown() { g_VDControl.EndAll(); }
};
CSkeletonTearDown g_TearDown __attribute__((init_priority(1008)));

}  // namespace
#else
// Built at library load in this order and torn down in reverse: every
// registry outlives the registries and objects that use it during the
// tear-down (the VD registry goes first, the task registry last).
CPA_API4 g_StdLogPA __attribute__((init_priority(1001))) ("StdLog_PA");
CSTDLogControl g_StdLog __attribute__((init_priority(1002))) (false, "StdLog");
CCommTaskControl g_CommTaskControl __attribute__((init_priority(1003))) (true);
CCommControl g_CommControl __attribute__((init_priority(1004))) (false);
CFuncControl g_FuncControl __attribute__((init_priority(1005))) (false);
CDeviceControl g_DeviceControl __attribute__((init_priority(1006))) (true);
CVDControl g_VDControl __attribute__((init_priority(1007))) (true);
#endif

// Keeps the control module in a static link.
__attribute__((used)) const VDModuleEntry* const g_pControlVDModule = &ControlVDModule;

#if !GDI_GEN43
CPA_API4& GetPA() {
  return g_StdLogPA;
}
#endif
CSTDLogControl& GetStdLog() {
  return g_StdLog;
}
CCommTaskControl& GetCommTaskControl() {
  return g_CommTaskControl;
}
CCommControl& GetCommControl() {
  return g_CommControl;
}
CFuncControl& GetFuncControl() {
  return g_FuncControl;
}
CDeviceControl& GetDeviceControl() {
  return g_DeviceControl;
}
CVDControl& GetVDControl() {
  return g_VDControl;
}

namespace {

std::atomic<int> g_CallbacksInside{0};

// Counts an adapter callback while it runs inside the driver.
struct CallbackScope {
  CallbackScope() { ++g_CallbacksInside; }
  ~CallbackScope() { --g_CallbacksInside; }
};

std::atomic<GDI_FN_COMPLETE> g_fnComplete{nullptr};
std::atomic<GDI_FN_ACCEPT> g_fnAccept{nullptr};
std::atomic<GDI_FN_INFOREPORT> g_pfnInfoReport{nullptr};

}  // namespace

void WaitForCallbacksToLeave(uint32_t timeoutMs) {
  // Timers killed once start no new callback (a tick the adapter had taken
  // but not yet handed over is left out); a callback still running may
  // start another job's timer, which the next round kills again. The
  // callbacks are counted before the timers are looked at: one that starts
  // a timer and leaves in between is then either still counted or its timer
  // is found.
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const bool inside = g_CallbacksInside.load() != 0;
    const bool timers = GetCommTaskControl().KillAllTimers();
    if (!inside && !timers) return;
    if (std::chrono::steady_clock::now() > end) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

GDICoordinatorCallbacks GetCoordinatorCallbacks() {
  return GDICoordinatorCallbacks{g_fnComplete.load(), g_fnAccept.load(), g_pfnInfoReport.load()};
}

void FormatGDIHandle(char* buf, size_t size, uint32_t handle) {
  auto letter = [](uint32_t c) {
    return (c < 0x80 && std::isprint(static_cast<int>(c))) ? static_cast<char>(c) : '?';
  };
  std::snprintf(buf, size, "0x%08" PRIX32 " (%c%c%02hu)", handle, letter((handle >> 24) & 0xFF),
                letter((handle >> 16) & 0xFF), static_cast<unsigned short>(handle & 0xFFFF));
}

namespace {

// The uniform frame of every entry point: call context, reset record,
// scope log, exception mapping, result from the call context.
// The texts of a call's log lines, formatted only when the lines are
// written (the log's level, read once per call).
struct CallText {
  const bool logged = GetStdLog().GetLevel() >= 1;
  char text[512];

  CallText() { text[0] = '\0'; }

  template <class... Args>
  void Set(const char* format, Args... args) {
    if (logged) std::snprintf(text, sizeof(text), format, args...);
  }
};

template <class Steps>
int16_t EntryFrame(const char* name, int32_t kind, uint32_t jobCO, void* dataWrite, void* dataRead,
                   EXE_ERROR* callerRecord, CallText& call, bool endTextIsBuffer, Steps steps) {
  const char* text = call.text;
  EXE_ERROR ownRecord{};
  EXE_ERROR* record = callerRecord ? callerRecord : &ownRecord;
  CCommTask task(kind, jobCO, dataWrite, dataRead);
  ResetGDIError(record);
#if GDI_GEN43
  // This generation catches nothing: an exception leaves the entry point,
  // and the coordinator's guard reports it.
  (void)name;
  {
    int16_t scopeResult = 0;
    CLogControlGlobal scope(GetStdLog(), &task, GetStdLog().GetLevel() >= 1, text, endTextIsBuffer ? text : "",
                            &scopeResult);
    steps(task, record);
    scopeResult = task.GetReturnCode();
  }
#else
  GuardDriverWork<true>(
      name, "", &task,
      [&]() -> int16_t {
        int16_t scopeResult = 0;
        CLogControlGlobal scope(GetStdLog(), &task, call.logged, text, endTextIsBuffer ? text : "",
                                &scopeResult);
        steps(task, record);
        scopeResult = task.GetReturnCode();
        return 0;
      },
      [&](int16_t code) -> int16_t {
        task.SetError(code, record);
        return 0;
      });
#endif
  int16_t result = task.GetReturnCode();
  if (record == &ownRecord) ResetGDIError(&ownRecord);
  return result;
}

bool CheckJobCO(uint32_t jobCO, CCommTask& task, EXE_ERROR* record) {
  if (jobCO != 0 && !g_fnComplete.load()) {
    task.SetError(GDIERROR_CALL_NOTASYNC, record);
    return false;
  }
  return true;
}

// The virtual device a call addresses, after the check that an
// asynchronous call can be completed; false when the call ends here.
bool FindCallVD(uint32_t vdHandle, uint32_t jobCO, CCommTask& task, EXE_ERROR* record, CVD*& vd) {
  if (!CheckJobCO(jobCO, task, record)) return false;
  vd = nullptr;
  return GetVDControl().FindVD(vdHandle, vd, &task, record) == 0;
}

// A handle as the log shows it, formatted only for a call that is logged.
struct HandleText {
  char text[40] = "";
  HandleText(uint32_t handle, const CallText& call) {
    if (call.logged) FormatGDIHandle(text, sizeof(text), handle);
  }
};

}  // namespace

extern "C" {

#if GDI_GEN43
GDI_EXPORT int16_t GDI_Attach(GDI_FN_COMPLETE fnComplete, GDI_FN_ACCEPT fnAccept,
                              GDI_FN_INFOREPORT pfnInfoReport) {
  CallText call;
  call.Set("(fnComplete: 0x%p, fnAccept: 0x%p, pfnInfoReport: 0x%p)", reinterpret_cast<void*>(fnComplete),
           reinterpret_cast<void*>(fnAccept), reinterpret_cast<void*>(pfnInfoReport));
  // The log's closing line shows the argument text: the banner formatted
  // below goes nowhere.
  return EntryFrame("GDI_Attach", GDI_Attach_Call, 0, nullptr, nullptr, nullptr, call, true,
                    [&](CCommTask& task, EXE_ERROR* record) {
                      // The debug channel is opened anew and the log starts
                      // again on it; a channel that does not open does not
                      // fail the call.
                      if (GetPA().ReopenDebug() != 0) task.SetError(GDIERROR_EXE_AP_APP_UNR, record);
                      GetStdLog().Restart();
                      char banner[512];
                      uint32_t v = g_GDIDriverInfo.Version;
                      std::snprintf(banner, sizeof(banner), "GDI-Driver: <%s>  Version: <%u.%u.%u.%u>",
                                    g_GDIDriverInfo.Name ? g_GDIDriverInfo.Name : "", (v >> 24) & 0xFFu,
                                    (v >> 16) & 0xFFu, (v >> 8) & 0xFFu, v & 0xFFu);
                      uint32_t count = 0;
                      if (GetVDControl().CountVDsOfModule(0, count, &task, record) != 0) return;
                      if (count > 0) {
                        task.SetError(GDIERROR_CALL_NOTRUN, record);
                        return;
                      }
                      g_fnComplete = fnComplete;
                      g_fnAccept = fnAccept;
                      g_pfnInfoReport = pfnInfoReport;
                      task.SetError(0, record);
                    });
}
#else
GDI_EXPORT int16_t GDI_Attach(GDI_FN_COMPLETE fnComplete, GDI_FN_ACCEPT fnAccept,
                              GDI_FN_INFOREPORT pfnInfoReport) {
  CallText call;
  call.Set("(fnComplete: 0x%p, fnAccept: 0x%p, pfnInfoReport: 0x%p)", reinterpret_cast<void*>(fnComplete),
           reinterpret_cast<void*>(fnAccept), reinterpret_cast<void*>(pfnInfoReport));
  return EntryFrame("GDI_Attach", GDI_Attach_Call, 0, nullptr, nullptr, nullptr, call, true,
                    [&](CCommTask& task, EXE_ERROR* record) {
                      call.Set("Device Driver: <%s>  Version: <%s>",
                               g_GDIDriverInfo.Name ? g_GDIDriverInfo.Name : "",
                               g_GDIDriverInfo.VersionText ? g_GDIDriverInfo.VersionText : "");
                      uint32_t count = 0;
                      if (GetVDControl().CountVDsOfModule(0, count, &task, record) != 0) return;
                      if (count > 0) {
                        task.SetError(GDIERROR_CALL_NOTRUN, record);
                        return;
                      }
                      g_fnComplete = fnComplete;
                      g_fnAccept = fnAccept;
                      g_pfnInfoReport = pfnInfoReport;
                    });
}
#endif

GDI_EXPORT int16_t GDI_Initiate(uint32_t ModuleId, uint32_t* VDHandle, void* InitData, uint32_t JobCO,
                                EXE_ERROR* pErr) {
  CallText call;
  call.Set("(ModuleId: %" PRIu32 ", InitData: 0x%p, JobCO: %" PRIu32 ")", ModuleId, InitData, JobCO);
  return EntryFrame(
      "GDI_Initiate", GDI_Initiate_Call, JobCO, InitData, nullptr, pErr, call, true,
      [&](CCommTask& task, EXE_ERROR* record) {
        if (VDHandle) *VDHandle = 0;
        if (!CheckJobCO(JobCO, task, record)) return;
#if GDI_GEN43
        // The module's factory makes the virtual device, which attaches its
        // device itself.
        CVD* vd = nullptr;
        uint32_t handle = 0;
        if (GetVDControl().CreateVD(ModuleId, vd, handle, &task, record) != 0) return;
        int16_t r = vd->InitiateVD(InitData, &task, record);
        if (!vd->IsError(r)) {
          if (VDHandle) *VDHandle = handle;
          if (r == 0) {
            HandleText h(handle, call);
            call.Set("=> VDHandle: %s", h.text);
          }
          return;
        }
        GetVDControl().DeleteVD(handle, &task, record);
#else
        CDevice* device = nullptr;
        bool created = false;
        if (GetDeviceControl().AttachDevice(InitData, ModuleId, device, created, &task, record) != 0) return;
        CVD* vd = nullptr;
        uint32_t handle = 0;
        if (GetVDControl().CreateVD(InitData, ModuleId, device, vd, handle, &task, record) != 0) {
          bool released = false;
          GetDeviceControl().ReleaseDevice(ModuleId, &device, released, &task, record);
          return;
        }
        int16_t r = vd->InitiateVD(handle, InitData, &task, record);
        if (r == 0 || r == GDIERROR_ASYNC_OK) {
          // Also for a virtual device whose initiation goes on:
          // the coordinator addresses it by this handle.
          if (VDHandle) *VDHandle = handle;
          if (r == 0) {
            HandleText h(handle, call);
            call.Set("=> VDHandle: %s", h.text);
          }
          return;
        }
        GetVDControl().DeleteVD(handle, &task, record);
#endif
      });
}

GDI_EXPORT int16_t GDI_Conclude(uint32_t VDHandle, uint32_t JobCO, EXE_ERROR* pErr) {
  CallText call;
  HandleText h(VDHandle, call);
  call.Set("(VDHandle: %s, JobCO: %" PRIu32 ")", h.text, JobCO);
  return EntryFrame("GDI_Conclude", GDI_Conclude_Call, JobCO, nullptr, nullptr, pErr, call, false,
                    [&](CCommTask& task, EXE_ERROR* record) {
                      CVD* vd = nullptr;
                      if (!FindCallVD(VDHandle, JobCO, task, record, vd)) return;
                      if (vd->ConcludeVD(&task, record) == 0)
                        GetVDControl().DeleteVD(VDHandle, &task, record);
                    });
}

GDI_EXPORT int16_t GDI_Abort(uint32_t VDHandle) {
  CallText call;
  HandleText h(VDHandle, call);
  call.Set("(VDHandle: %s)", h.text);
  return EntryFrame("GDI_Abort", GDI_Abort_Call, 0, nullptr, nullptr, nullptr, call, false,
                    [&](CCommTask& task, EXE_ERROR* record) {
                      CVD* vd = nullptr;
                      if (GetVDControl().FindVD(VDHandle, vd, &task, record) != 0) return;
                      if (vd->AbortVD(&task, record) == 0) GetVDControl().DeleteVD(VDHandle, &task, record);
                    });
}

GDI_EXPORT int16_t GDI_CreateFuncObject(uint32_t VDHandle, uint32_t FuncObjID, void* CreateParam,
                                        uint32_t* FuncHandle, uint32_t JobCO, EXE_ERROR* pErr) {
  CallText call;
  HandleText h(VDHandle, call);
  call.Set("(VDHandle: %s, FuncObjID: %" PRIu32 ", CreateParam: 0x%p, JobCO: %" PRIu32 ")", h.text, FuncObjID,
           CreateParam, JobCO);
  return EntryFrame("GDI_CreateFuncObject", GDI_CreateFuncObject_Call, JobCO, CreateParam, nullptr, pErr,
                    call, true, [&](CCommTask& task, EXE_ERROR* record) {
                      if (FuncHandle) *FuncHandle = 0;
                      CVD* vd = nullptr;
                      if (!FindCallVD(VDHandle, JobCO, task, record, vd)) return;
                      uint32_t handle = 0;
#if GDI_GEN43
                      if (vd->CreateFuncObject(FuncObjID, CreateParam, &handle, &task, record) == 0) {
#else
                      if (vd->CreateFuncObject(FuncObjID, CreateParam, false, &handle, &task, record) == 0) {
#endif
                        if (FuncHandle) *FuncHandle = handle;
                        HandleText fh(handle, call);
                        call.Set("=> FuncHandle: %s", fh.text);
                      }
                    });
}

GDI_EXPORT int16_t GDI_DeleteFuncObject(uint32_t VDHandle, uint32_t FuncHandle, uint32_t JobCO,
                                        EXE_ERROR* pErr) {
  CallText call;
  HandleText h(VDHandle, call), fh(FuncHandle, call);
  call.Set("(VDHandle: %s, FuncHandle: %s, JobCO: %" PRIu32 ")", h.text, fh.text, JobCO);
  return EntryFrame("GDI_DeleteFuncObject", GDI_DeleteFuncObject_Call, JobCO, nullptr, nullptr, pErr, call,
                    false, [&](CCommTask& task, EXE_ERROR* record) {
                      CVD* vd = nullptr;
                      if (!FindCallVD(VDHandle, JobCO, task, record, vd)) return;
                      vd->DeleteFuncObject(FuncHandle, &task, record);
                    });
}

GDI_EXPORT int16_t GDI_CreateCommObject(uint32_t VDHandle, uint32_t FuncHandle, uint32_t FuncMember,
                                        uint32_t GlobObjId, uint32_t JobCO, EXE_ERROR* pErr) {
  CallText call;
  HandleText h(VDHandle, call), fh(FuncHandle, call);
  call.Set("(VDHandle: %s, FuncHandle: %s, FuncMember: %" PRIu32 ", GlobObjId: %" PRIu32 ", JobCO: %" PRIu32
           ")",
           h.text, fh.text, FuncMember, GlobObjId, JobCO);
  return EntryFrame("GDI_CreateCommObject", GDI_CreateCommObject_Call, JobCO, nullptr, nullptr, pErr, call,
                    false, [&](CCommTask& task, EXE_ERROR* record) {
                      CVD* vd = nullptr;
                      if (!FindCallVD(VDHandle, JobCO, task, record, vd)) return;
                      vd->CreateCommObject(FuncHandle, FuncMember, GlobObjId, &task, record);
                    });
}

GDI_EXPORT int16_t GDI_DeleteCommObject(uint32_t VDHandle, uint32_t FuncHandle, uint32_t FuncMember,
                                        uint32_t* GlobObjId, uint32_t JobCO, EXE_ERROR* pErr) {
  CallText call;
  HandleText h(VDHandle, call), fh(FuncHandle, call);
  call.Set("(VDHandle: %s, FuncHandle: %s, FuncMember: %" PRIu32 ", JobCO: %" PRIu32 ")", h.text, fh.text,
           FuncMember, JobCO);
  return EntryFrame("GDI_DeleteCommObject", GDI_DeleteCommObject_Call, JobCO, nullptr, nullptr, pErr, call,
                    true, [&](CCommTask& task, EXE_ERROR* record) {
                      CVD* vd = nullptr;
                      if (!FindCallVD(VDHandle, JobCO, task, record, vd)) return;
                      if (vd->DeleteCommObject(FuncHandle, FuncMember, GlobObjId, &task, record) == 0)
                        call.Set("=> GlobalObjectId: %" PRIu32, GlobObjId ? *GlobObjId : 0);
                    });
}

GDI_EXPORT int16_t GDI_Execute(uint32_t VDHandle, uint32_t FuncHandle, uint32_t FuncMember, void* ptDataWrite,
                               void* ptDataRead, uint32_t JobCO, EXE_ERROR* pErr) {
  CallText call;
  HandleText h(VDHandle, call), fh(FuncHandle, call);
  call.Set("(VDHandle: %s, FuncHandle: %s, FuncMember: %" PRIu32
           ", ptDataWrite: 0x%p, ptDataRead: 0x%p, JobCO: %" PRIu32 ")",
           h.text, fh.text, FuncMember, ptDataWrite, ptDataRead, JobCO);
  return EntryFrame("GDI_Execute", GDI_Execute_Call, JobCO, ptDataWrite, ptDataRead, pErr, call, false,
                    [&](CCommTask& task, EXE_ERROR* record) {
                      CVD* vd = nullptr;
                      if (!FindCallVD(VDHandle, JobCO, task, record, vd)) return;
                      vd->Execute(FuncHandle, FuncMember, &task, record);
                    });
}

GDI_EXPORT int16_t GDI_Read(uint32_t VDHandle, uint32_t FuncHandle, uint32_t FuncMember, void* DataRead,
                            uint32_t JobCO, EXE_ERROR* pErr) {
  CallText call;
  HandleText h(VDHandle, call), fh(FuncHandle, call);
  call.Set("(VDHandle: %s, FuncHandle: %s, FuncMember: %" PRIu32 ", DataRead: 0x%p, JobCO: %" PRIu32 ")",
           h.text, fh.text, FuncMember, DataRead, JobCO);
  return EntryFrame("GDI_Read", GDI_Read_Call, JobCO, nullptr, DataRead, pErr, call, false,
                    [&](CCommTask& task, EXE_ERROR* record) {
                      if (!DataRead) {
                        task.SetError(GDIERROR_CALL_NOTEXE, record);
                        return;
                      }
                      CVD* vd = nullptr;
                      if (!FindCallVD(VDHandle, JobCO, task, record, vd)) return;
                      vd->Read(FuncHandle, FuncMember, &task, record);
                    });
}

GDI_EXPORT int16_t GDI_Write(uint32_t VDHandle, uint32_t FuncHandle, uint32_t FuncMember, void* DataWrite,
                             uint32_t JobCO, EXE_ERROR* pErr) {
  CallText call;
  HandleText h(VDHandle, call), fh(FuncHandle, call);
  call.Set("(VDHandle: %s, FuncHandle: %s, FuncMember: %" PRIu32 ", DataWrite: 0x%p, JobCO: %" PRIu32 ")",
           h.text, fh.text, FuncMember, DataWrite, JobCO);
  return EntryFrame("GDI_Write", GDI_Write_Call, JobCO, DataWrite, nullptr, pErr, call, false,
                    [&](CCommTask& task, EXE_ERROR* record) {
                      if (!DataWrite) {
                        task.SetError(GDIERROR_CALL_NOTEXE, record);
                        return;
                      }
                      CVD* vd = nullptr;
                      if (!FindCallVD(VDHandle, JobCO, task, record, vd)) return;
                      vd->Write(FuncHandle, FuncMember, &task, record);
                    });
}

GDI_EXPORT int16_t GDI_Cancel(uint32_t VDHandle, uint32_t JobCO, uint32_t CanJobCO, EXE_ERROR* pErr) {
  CallText call;
  HandleText h(VDHandle, call);
  call.Set("(VDHandle: %s, JobCO: %" PRIu32 ", CanJobCO: %" PRIu32 ")", h.text, JobCO, CanJobCO);
  return EntryFrame("GDI_Cancel", GDI_Cancel_Call, JobCO, nullptr, nullptr, pErr, call, false,
                    [&](CCommTask& task, EXE_ERROR* record) {
                      if (CanJobCO == 0) {
                        task.SetError(GDIERROR_EXE_CA_CANC_NP, record);
                        return;
                      }
                      CVD* vd = nullptr;
                      if (!FindCallVD(VDHandle, JobCO, task, record, vd)) return;
                      vd->Cancel(CanJobCO, &task, record);
                    });
}

GDI_EXPORT int16_t GDI_Identify(uint32_t VDHandle, GDI_IDENT_RECORD* Ident, uint32_t JobCO, EXE_ERROR* pErr) {
  CallText call;
  HandleText h(VDHandle, call);
  call.Set("(VDHandle: %s, Ident: 0x%p, JobCO: %" PRIu32 ")", h.text, static_cast<void*>(Ident), JobCO);
  return EntryFrame("GDI_Identify", GDI_Identify_Call, JobCO, nullptr, nullptr, pErr, call, false,
                    [&](CCommTask& task, EXE_ERROR* record) {
                      if (!Ident) {
                        task.SetError(GDIERROR_EXE_AE_DOM_ERROR, record);
                        return;
                      }
                      CVD* vd = nullptr;
                      if (!FindCallVD(VDHandle, JobCO, task, record, vd)) return;
                      vd->Identify(Ident, &task, record);
                    });
}

GDI_EXPORT int16_t GDI_Status(uint32_t VDHandle, GDI_STATUS_RECORD* Status, uint32_t JobCO, EXE_ERROR* pErr) {
  CallText call;
  HandleText h(VDHandle, call);
  call.Set("(VDHandle: %s, Status: 0x%p, JobCO: %" PRIu32 ")", h.text, static_cast<void*>(Status), JobCO);
  return EntryFrame("GDI_Status", GDI_Status_Call, JobCO, nullptr, nullptr, pErr, call, false,
                    [&](CCommTask& task, EXE_ERROR* record) {
                      if (!Status) {
                        task.SetError(GDIERROR_EXE_AE_DOM_ERROR, record);
                        return;
                      }
                      CVD* vd = nullptr;
                      if (!FindCallVD(VDHandle, JobCO, task, record, vd)) return;
                      vd->Status(Status, &task, record);
                    });
}

}  // extern "C"

// ---- platform-adapter callbacks ----

namespace {

const char* TaskLineFormat(int32_t kind, bool ioComplete) {
  switch (kind) {
    case GDI_Accept_Call:
      return "Accept (JobCO: %" PRIu32 "  JobPA: %" PRIu32 ")";
    case GDI_InfoReport_Call:
      return "InfoReport (JobCO: %" PRIu32 "  JobPA: %" PRIu32 ")";
    case IODevice_Call:
      if (ioComplete) return "IODeviceComplete (JobCO: %" PRIu32 "  JobPA: %" PRIu32 ")";
      [[fallthrough]];
    default:
      return "Unknown (JobCO: %" PRIu32 "  JobPA: %" PRIu32 ")";
  }
}

void JobNotFound(int32_t kind, uint32_t jobPA) {
  CallText call;
  call.Set("ERROR:  Job not found  (JobPA: %" PRIu32 ")", jobPA);
  CCommTask task(kind);
  EXE_ERROR record{};
  {
    int16_t result = 0;
    CLogControlGlobal scope(GetStdLog(), &task, call.logged, call.text, call.text, &result);
    result = task.SetError(GDIERROR_RUN_IOHND_ERR, &record);
  }
  ResetGDIError(&record);
}

// Ends a job whose step threw on an adapter thread: the failure is recorded
// on the task and the coordinator hears of it like of any other result.
int16_t CompleteAfterException(CCommTask* task, EXE_ERROR* record, int16_t code) {
  task->SetError(code, record);
  if (task->IsCallbackCall()) return code;
  task->MarkLeaving();
  GDI_FN_COMPLETE complete = g_fnComplete.load();
  if (complete && task->m_JobCO != 0 && GetCommTaskControl().ClaimCompletion(task)) {
    task->SetState(Reporting);
    complete(task->m_JobCO, record);
    task->SetState(Running);
  }
  return code;
}

template <class Step>
int16_t GuardedStep(const char* name, CCommTask* task, EXE_ERROR* record, Step step) {
  return GuardDriverWork<true>(name, ":CB", task, step, [&](int16_t code) -> int16_t {
    CompleteAfterException(task, record, code);
    return 0;  // the job ends
  });
}

// Counts a tick's task down after its step; true when the callback is to
// delete the task.
bool EndOfTick(bool report, int16_t tested, CCommTask* task, CCommObject* commObject, EXE_ERROR* record) {
  bool ended = false;
  if (tested < 2) {
    int16_t c = task->Countdown(PA_WAIT_FOREVER);
    ended = c == 0 && task->GetState() == Idle;
  }
  if (!ended && task->IsJobOwned() && task->IsStopped()) {
    // A stop ended the job while the step ran and left the task to this
    // callback, the only one still holding it.
    task->SetState(Idle);
    return true;
  }
  if (!ended) {
    task->SetState(Started);
    return false;
  }
  if (report && commObject) {
    // The cycle ends on its object; the tick deletes the task only when
    // the object let it go here (a stop running at the same time has
    // taken it over otherwise).
    if (task->m_Kind != GDI_Accept_Call && task->m_Kind != GDI_InfoReport_Call) return false;
    bool destroy = commObject->ForgetCycleTask(task->m_Kind == GDI_Accept_Call, task);
    if (destroy) task->SetError(0, record);
    return destroy;
  }
  return true;
}

// The common course of io_complete and io_report.
int32_t RunCallback(bool report, uint32_t jobPA, uint32_t* info) {
  CallbackScope inside;
  const char* name = report ? "io_report" : "io_complete";
  CCommTask* task = nullptr;
  if (GetCommTaskControl().EnterJob(jobPA, task) != 0 || !task) {
    JobNotFound(report ? IOReport_Call : IOComplete_Call, jobPA);
    return 0;
  }
  EXE_ERROR record{};
  bool destroy = false;
  {
    std::optional<CGDIMutexLock> lock(std::in_place, task->GetMutex());
    if (task->IsStopped() || task->m_JobPA != jobPA) {
      // Stopped (or started anew) while this callback was on its way in:
      // the stop has taken the task over, so the tick is for a job that is
      // gone.
      lock.reset();
      task->LeaveEntry();
      JobNotFound(report ? IOReport_Call : IOComplete_Call, jobPA);
      return 0;
    }
    task->MarkCallbackThread();
    task->SetState(Running);
    if (info) {
      task->m_Completion.code = info[0];
      task->m_Completion.length = info[1];
    }
    CallText call;
    call.Set(TaskLineFormat(task->m_Kind, !report), task->m_JobCO, task->m_JobPA);
    int16_t scopeResult = 0;
    std::optional<CLogControlGlobal> scope(std::in_place, GetStdLog(), task, call.logged, call.text,
                                           call.text, &scopeResult);
    int16_t tested = lock->IsTaken() ? 0 : lock->GetResult();
    CCommObject* commObject = nullptr;
    if (report && task->m_pObject &&
        (task->m_pObject->GetKind() == DCD_PARAMETER || task->m_pObject->GetKind() == DCD_ATTRIBUTE))
      commObject = static_cast<CCommObject*>(task->m_pObject);

    if (!report && task->m_Kind == IODevice_Call && task->m_pDevice) {
      int16_t r = GetDeviceControl().IsRegistered(task->m_pDevice, task, &record);
      if (r != 0) {
        // The device is gone: the job can never end by itself, so it is
        // stopped here rather than left running.
        scopeResult = r;
        scope.reset();
        task->Stop(0);
        lock.reset();
        task->LeaveEntry();
        CCommTask::Delete(task);
        ResetGDIError(&record);
        return 0;
      }
#if GDI_GEN43
      // This generation lets go of the task around the device's handling,
      // as around an object's step.
      int16_t relock = 0;
      {
        CGDIMutexUnlock unlock(task->GetMutex(), relock);
        tested =
            GuardedStep(name, task, &record, [&] { return task->m_pDevice->IODeviceComplete(task, &record); });
      }
      if (relock != 0) tested = relock;
#else
      tested =
          GuardedStep(name, task, &record, [&] { return task->m_pDevice->IODeviceComplete(task, &record); });
#endif
    } else if (!report && task->m_pObject) {
      int16_t relock = 0;
      {
        CGDIMutexUnlock unlock(task->GetMutex(), relock);
        GuardedStep(name, task, &record, [&] { return task->m_pObject->ProcessAsyncResult(task, &record); });
        // Ended or handed on to a job of its own: the task is done with its
        // object whatever the step answered.
        task->MarkLeaving();
      }
      tested = relock;
    } else if (report && commObject) {
      int16_t relock = 0;
      {
        CGDIMutexUnlock unlock(task->GetMutex(), relock);
        GuardedStep(name, task, &record, [&]() -> int16_t {
          if (task->m_Kind == GDI_Accept_Call) return commObject->Write(task, &record);
          if (task->m_Kind == GDI_InfoReport_Call) return commObject->Read(task, &record);
          return 0;
        });
      }
      tested = relock;
    }
    scopeResult = tested;

    if (task->IsDeleteHandedOver()) {
      // The step deleted its own task (a cycle stopped from inside its
      // tick): the job ends here, and the object, which has let go of the
      // task, is not asked again.
      task->Stop(0);
      destroy = true;
    } else {
      destroy = EndOfTick(report, tested, task, commObject, &record);
    }
    scope.reset();
  }
  // The last touch of a task that lives on; one that ends here is deleted
  // once stops and cancels holding it have let go.
  task->LeaveEntry();
  if (destroy) CCommTask::Delete(task);
  ResetGDIError(&record);
  return 0;
}

}  // namespace

int32_t io_complete(uint32_t jobPA, uint32_t* completionInfo) {
  return RunCallback(false, jobPA, completionInfo);
}

int32_t io_report(uint32_t jobPA, uint32_t* completionInfo) {
  return RunCallback(true, jobPA, completionInfo);
}

int32_t io_event(int16_t deviceId, uint32_t eventId, void* eventMsg) {
  CallbackScope inside;
  CCommTask task(IOEvent_Call);
  EXE_ERROR record{};
  GuardDriverWork<true>(
      "io_event", ":CB", &task,
      [&]() -> int16_t {
        CallText call;
        call.Set(GDI_GEN43 ? "(nDeviceId: %hd, hEventId: %" PRIu32 ", pEventMsg: %p)"
                           : "(nDeviceId: %hd, hEventId: %" PRIu32 ", pEventMsg: 0x%p)",
                 deviceId, eventId, eventMsg);
        int16_t result = 0;
        CLogControlGlobal scope(GetStdLog(), &task, call.logged, call.text, call.text, &result);
        result = 0;
        return 0;
      },
      [&](int16_t code) { return task.SetError(code, &record); });
  ResetGDIError(&record);
  return 0;
}
