// The driver's GDI entry points, the coordinator's callbacks and the
// platform-adapter callbacks into the driver.
#pragma once

#include <cstdint>

#include "GdiDriverInterface.h"
#include "GdiExport.h"

struct GDICoordinatorCallbacks {
  GDI_FN_COMPLETE fnComplete;
  GDI_FN_ACCEPT fnAccept;
  GDI_FN_INFOREPORT pfnInfoReport;
};

// A snapshot of the three callbacks stored by GDI_Attach.
GDICoordinatorCallbacks GetCoordinatorCallbacks();

// Platform-adapter callbacks: I/O completions and continuation timers,
// accept and information-report timers, device events.
int32_t io_complete(uint32_t jobPA, uint32_t* completionInfo);
int32_t io_report(uint32_t jobPA, uint32_t* completionInfo);
int32_t io_event(int16_t deviceId, uint32_t eventId, void* eventMsg);

// Waits until no adapter callback is running inside the driver (at most the
// given time); the tear-down at unload starts with it.
void WaitForCallbacksToLeave(uint32_t timeoutMs);

// Formats a handle as "0x%08X (%c%c%02hu)".
void FormatGDIHandle(char* buf, size_t size, uint32_t handle);

extern "C" {
GDI_EXPORT int16_t GDI_Abort(uint32_t VDHandle);
GDI_EXPORT int16_t GDI_Attach(GDI_FN_COMPLETE fnComplete, GDI_FN_ACCEPT fnAccept,
                              GDI_FN_INFOREPORT pfnInfoReport);
GDI_EXPORT int16_t GDI_Cancel(uint32_t VDHandle, uint32_t JobCO, uint32_t CanJobCO, EXE_ERROR* pErr);
GDI_EXPORT int16_t GDI_Conclude(uint32_t VDHandle, uint32_t JobCO, EXE_ERROR* pErr);
GDI_EXPORT int16_t GDI_CreateCommObject(uint32_t VDHandle, uint32_t FuncHandle, uint32_t FuncMember,
                                        uint32_t GlobObjId, uint32_t JobCO, EXE_ERROR* pErr);
GDI_EXPORT int16_t GDI_CreateFuncObject(uint32_t VDHandle, uint32_t FuncObjID, void* CreateParam,
                                        uint32_t* FuncHandle, uint32_t JobCO, EXE_ERROR* pErr);
GDI_EXPORT int16_t GDI_DeleteCommObject(uint32_t VDHandle, uint32_t FuncHandle, uint32_t FuncMember,
                                        uint32_t* GlobObjId, uint32_t JobCO, EXE_ERROR* pErr);
GDI_EXPORT int16_t GDI_DeleteFuncObject(uint32_t VDHandle, uint32_t FuncHandle, uint32_t JobCO,
                                        EXE_ERROR* pErr);
GDI_EXPORT int16_t GDI_Execute(uint32_t VDHandle, uint32_t FuncHandle, uint32_t FuncMember, void* ptDataWrite,
                               void* ptDataRead, uint32_t JobCO, EXE_ERROR* pErr);
GDI_EXPORT int16_t GDI_Identify(uint32_t VDHandle, GDI_IDENT_RECORD* Ident, uint32_t JobCO, EXE_ERROR* pErr);
GDI_EXPORT int16_t GDI_Initiate(uint32_t ModuleId, uint32_t* VDHandle, void* InitData, uint32_t JobCO,
                                EXE_ERROR* pErr);
GDI_EXPORT int16_t GDI_Read(uint32_t VDHandle, uint32_t FuncHandle, uint32_t FuncMember, void* DataRead,
                            uint32_t JobCO, EXE_ERROR* pErr);
GDI_EXPORT int16_t GDI_Status(uint32_t VDHandle, GDI_STATUS_RECORD* Status, uint32_t JobCO, EXE_ERROR* pErr);
GDI_EXPORT int16_t GDI_Write(uint32_t VDHandle, uint32_t FuncHandle, uint32_t FuncMember, void* DataWrite,
                             uint32_t JobCO, EXE_ERROR* pErr);
}
