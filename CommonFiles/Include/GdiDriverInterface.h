// The GDI device-driver interface: the records a driver and the coordinator
// exchange, the three coordinator callbacks a driver receives in GDI_Attach
// and the fourteen GDI_* entry points every driver library exports.
//
// The records have one fixed layout, whatever data alignment the driver and
// the coordinator agreed on for the device's own data blocks: 16-bit fields
// at their natural offsets, pointers in 8-byte slots.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Result record of every driver call and every asynchronous completion.
// The text list is one block from the platform adapter's os_allocate:
// NUL-terminated strings one after another, ended by an empty string.
struct EXE_ERROR {
  int16_t Qual;
  int16_t Grade;
  int16_t Code;
  char* pText;
};
static_assert(offsetof(EXE_ERROR, Qual) == 0);
static_assert(offsetof(EXE_ERROR, Grade) == 2);
static_assert(offsetof(EXE_ERROR, Code) == 4);
static_assert(offsetof(EXE_ERROR, pText) == 8);
static_assert(sizeof(EXE_ERROR) == 16);

// What GDI_Identify fills. The two texts are allocated through the platform
// adapter and belong to the caller afterwards.
struct GDI_IDENT_RECORD {
  uint32_t DeviceVersion;
  char* DriverName;
  uint32_t DriverVersion;  // one byte per part, most significant first
  char* Factory;
};
static_assert(offsetof(GDI_IDENT_RECORD, DeviceVersion) == 0);
static_assert(offsetof(GDI_IDENT_RECORD, DriverName) == 8);
static_assert(offsetof(GDI_IDENT_RECORD, DriverVersion) == 16);
static_assert(offsetof(GDI_IDENT_RECORD, Factory) == 24);
static_assert(sizeof(GDI_IDENT_RECORD) == 32);

// What GDI_Status fills.
struct GDI_STATUS_RECORD {
  int16_t Log;      // always 0
  int16_t Phys;     // 1 when no connection of the device is open
  int16_t Phase;    // status code of the virtual device's phase
  EXE_ERROR Error;  // the device's last error
};
static_assert(offsetof(GDI_STATUS_RECORD, Log) == 0);
static_assert(offsetof(GDI_STATUS_RECORD, Phys) == 2);
static_assert(offsetof(GDI_STATUS_RECORD, Phase) == 4);
static_assert(offsetof(GDI_STATUS_RECORD, Error) == 8);
static_assert(sizeof(GDI_STATUS_RECORD) == 24);

// Coordinator callbacks handed to GDI_Attach.
typedef int16_t (*GDI_FN_COMPLETE)(uint32_t JobCO, EXE_ERROR* pErr);
typedef int16_t (*GDI_FN_ACCEPT)(uint32_t GlobObjId, void* pData);
typedef int16_t (*GDI_FN_INFOREPORT)(uint32_t GlobObjId, void* pData);

// The fourteen entry points. Each returns 0 (done), 1 or 2 (the job goes on
// and completes through fnComplete) or a negative driver return value; the
// record then carries qualifier, grade and code.
typedef int16_t (*PFN_GDI_Abort)(uint32_t VDHandle);
typedef int16_t (*PFN_GDI_Attach)(GDI_FN_COMPLETE fnComplete, GDI_FN_ACCEPT fnAccept,
                                  GDI_FN_INFOREPORT pfnInfoReport);
typedef int16_t (*PFN_GDI_Cancel)(uint32_t VDHandle, uint32_t JobCO, uint32_t CanJobCO, EXE_ERROR* pErr);
typedef int16_t (*PFN_GDI_Conclude)(uint32_t VDHandle, uint32_t JobCO, EXE_ERROR* pErr);
typedef int16_t (*PFN_GDI_CreateCommObject)(uint32_t VDHandle, uint32_t FuncHandle, uint32_t FuncMember,
                                            uint32_t GlobObjId, uint32_t JobCO, EXE_ERROR* pErr);
typedef int16_t (*PFN_GDI_CreateFuncObject)(uint32_t VDHandle, uint32_t FuncObjID, void* CreateParam,
                                            uint32_t* FuncHandle, uint32_t JobCO, EXE_ERROR* pErr);
typedef int16_t (*PFN_GDI_DeleteCommObject)(uint32_t VDHandle, uint32_t FuncHandle, uint32_t FuncMember,
                                            uint32_t* GlobObjId, uint32_t JobCO, EXE_ERROR* pErr);
typedef int16_t (*PFN_GDI_DeleteFuncObject)(uint32_t VDHandle, uint32_t FuncHandle, uint32_t JobCO,
                                            EXE_ERROR* pErr);
typedef int16_t (*PFN_GDI_Execute)(uint32_t VDHandle, uint32_t FuncHandle, uint32_t FuncMember,
                                   void* ptDataWrite, void* ptDataRead, uint32_t JobCO, EXE_ERROR* pErr);
typedef int16_t (*PFN_GDI_Identify)(uint32_t VDHandle, GDI_IDENT_RECORD* Ident, uint32_t JobCO,
                                    EXE_ERROR* pErr);
typedef int16_t (*PFN_GDI_Initiate)(uint32_t ModuleId, uint32_t* VDHandle, void* InitData, uint32_t JobCO,
                                    EXE_ERROR* pErr);
typedef int16_t (*PFN_GDI_Read)(uint32_t VDHandle, uint32_t FuncHandle, uint32_t FuncMember, void* DataRead,
                                uint32_t JobCO, EXE_ERROR* pErr);
typedef int16_t (*PFN_GDI_Status)(uint32_t VDHandle, GDI_STATUS_RECORD* Status, uint32_t JobCO,
                                  EXE_ERROR* pErr);
typedef int16_t (*PFN_GDI_Write)(uint32_t VDHandle, uint32_t FuncHandle, uint32_t FuncMember, void* DataWrite,
                                 uint32_t JobCO, EXE_ERROR* pErr);

}  // extern "C"
