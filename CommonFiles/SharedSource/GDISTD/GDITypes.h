// Result codes, call kinds and other small types shared by every part of
// the driver skeleton.
#pragma once

#include <cstdint>

#include "GdiDriverInterface.h"
#include "PlatformAdapter.h"

// The skeleton's generation: 0 for the current one, 1 for the older 4.3
// generation (set for whoever builds or includes gdistd43).
#ifndef GDI_GEN43
#define GDI_GEN43 0
#endif

// Driver result codes. Adapter return codes (-107 .. 1) pass through
// unchanged; a device's own DIT codes lie above the last skeleton code.
enum GDIErrorCode : int16_t {
  GDIERROR_SYNC_OK = 0,
  GDIERROR_ASYNC_OK = 1,
  GDIERROR_PART_OK = 2,
  GDIERROR_CALL_COM_ERR = -32766,
  GDIERROR_CALL_NOTRUN = -32765,
  GDIERROR_CALL_NOTINI = -32764,
  GDIERROR_CALL_DRVERR_OPF = -32763,
  GDIERROR_CALL_NOTASYNC = -32762,
  GDIERROR_CALL_NOTAVA = -32761,
  GDIERROR_CALL_NOTEXE = -32760,
  GDIERROR_RUN_CONEC_ERR = -32759,
  GDIERROR_RUN_IOCPL_ERR = -32758,
  GDIERROR_RUN_KPAFU_ERR = -32757,
  GDIERROR_RUN_IOHND_ERR = -32756,
  GDIERROR_RUN_IOERR_OPEN = -32755,
  GDIERROR_RUN_IOERR_WRITE = -32754,
  GDIERROR_RUN_IOERR_READ = -32753,
  GDIERROR_RUN_IOERR_EXECUTE = -32752,
  GDIERROR_EXE_SE_OTHER = -32751,
  GDIERROR_EXE_SE_STATE_ERR = -32750,
  GDIERROR_EXE_AP_OTHER = -32749,
  GDIERROR_EXE_AP_APP_UNR = -32748,
  GDIERROR_EXE_DE_OTHER = -32747,
  GDIERROR_EXE_DE_MODID_UNDEF = -32746,
  GDIERROR_EXE_DE_FUNCID_UNDEF = -32745,
  GDIERROR_EXE_DE_FUNCMEM_UNDEF = -32744,
  GDIERROR_EXE_DE_DAT_ERR = -32743,
  GDIERROR_EXE_DE_OBJ_EXIST = -32742,
  GDIERROR_EXE_DE_CONF_MISMATCH = -32741,
  GDIERROR_EXE_RE_OTHER = -32740,
  GDIERROR_EXE_RE_MEM_UNA = -32739,
  GDIERROR_EXE_RE_PROC_UNA = -32738,
  GDIERROR_EXE_RE_CAP_UNA = -32737,
  GDIERROR_EXE_RE_CONF_ERR1 = -32736,
  GDIERROR_EXE_RE_CONF_ERR2 = -32735,
#if GDI_GEN43
  // The 4.3 generation knows neither GDIERROR_EXE_RE_APPVD_EXIST nor
  // GDIERROR_EXE_CE_APPVD_CONTROL: the codes after each are one lower.
  GDIERROR_EXE_EE_OTHER = -32734,
  GDIERROR_EXE_EE_TIMEOUT = -32733,
  GDIERROR_EXE_EE_DEADLOCK = -32732,
  GDIERROR_EXE_AE_OTHER = -32731,
  GDIERROR_EXE_AE_NO_VDHND = -32730,
  GDIERROR_EXE_AE_NO_FUNCHND = -32729,
  GDIERROR_EXE_AE_NO_FUNCMEM = -32728,
  GDIERROR_EXE_AE_NO_OPID = -32727,
  GDIERROR_EXE_AE_RO_OBJ = -32726,
  GDIERROR_EXE_AE_DOM_ERROR = -32725,
  GDIERROR_EXE_AE_TRANS_ERR = -32724,
  GDIERROR_EXE_AE_HW_ERR = -32723,
  GDIERROR_EXE_CE_OTHER = -32722,
  GDIERROR_EXE_CE_FCOMREQ = -32721,
  GDIERROR_EXE_CA_OTHER = -32720,
  GDIERROR_EXE_CA_JOBID_ERR = -32719,
  GDIERROR_EXE_CA_CANC_NP = -32718,
#else
  GDIERROR_EXE_RE_APPVD_EXIST = -32734,
  GDIERROR_EXE_EE_OTHER = -32733,
  GDIERROR_EXE_EE_TIMEOUT = -32732,
  GDIERROR_EXE_EE_DEADLOCK = -32731,
  GDIERROR_EXE_AE_OTHER = -32730,
  GDIERROR_EXE_AE_NO_VDHND = -32729,
  GDIERROR_EXE_AE_NO_FUNCHND = -32728,
  GDIERROR_EXE_AE_NO_FUNCMEM = -32727,
  GDIERROR_EXE_AE_NO_OPID = -32726,
  GDIERROR_EXE_AE_RO_OBJ = -32725,
  GDIERROR_EXE_AE_DOM_ERROR = -32724,
  GDIERROR_EXE_AE_TRANS_ERR = -32723,
  GDIERROR_EXE_AE_HW_ERR = -32722,
  GDIERROR_EXE_CE_OTHER = -32721,
  GDIERROR_EXE_CE_FCOMREQ = -32720,
  GDIERROR_EXE_CE_APPVD_CONTROL = -32719,
  GDIERROR_EXE_CA_OTHER = -32718,
  GDIERROR_EXE_CA_JOBID_ERR = -32717,
  GDIERROR_EXE_CA_CANC_NP = -32716,
#endif
};

// The kind of work of a call context; the log prints the names of
// GetCallKindName.
enum GDICallKind : int32_t {
  GDI_Attach_Call = 0,
  GDI_Initiate_Call = 1,
  GDI_Conclude_Call = 2,
  GDI_CreateFuncObject_Call = 3,
  GDI_DeleteFuncObject_Call = 4,
  GDI_CreateCommObject_Call = 5,
  GDI_DeleteCommObject_Call = 6,
  GDI_Execute_Call = 7,
  GDI_Read_Call = 8,
  GDI_Write_Call = 9,
  GDI_Cancel_Call = 10,
  GDI_Abort_Call = 11,
  GDI_Identify_Call = 12,
  GDI_Status_Call = 13,
  GDI_Accept_Call = 14,
  GDI_InfoReport_Call = 15,
  CreateOperation_Call = 16,
  DeleteOperation_Call = 17,
#if GDI_GEN43
  // The 4.3 generation's kill steps come before ClearAllObject, which moves
  // every later kind three higher.
  KillFunction_Call = 18,
  KillCommObject_Call = 19,
  KillOperation_Call = 20,
  ClearAllObject_Call = 21,
  IOComplete_Call = 22,
  IOReport_Call = 23,
  IODevice_Call = 24,
  IOEvent_Call = 25,
  Request_Call = 26,
  Response_Call = 27,
  RequestASYNCAnswer_Call = 28,
  ResponseASYNCAnswer_Call = 29,
  LockVD_Call = 30,
  UnLockVD_Call = 31,
  LockDevice_Call = 32,
  UnLockDevice_Call = 33,
  LockConnection_Call = 34,
  UnLockConnection_Call = 35,
  Placeholder_Call = 36,
#else
  ClearAllObject_Call = 18,
  IOComplete_Call = 19,
  IOReport_Call = 20,
  IODevice_Call = 21,
  IOEvent_Call = 22,
  Request_Call = 23,
  Response_Call = 24,
  RequestASYNCAnswer_Call = 25,
  ResponseASYNCAnswer_Call = 26,
  LockVD_Call = 27,
  UnLockVD_Call = 28,
  LockDevice_Call = 29,
  UnLockDevice_Call = 30,
  LockConnection_Call = 31,
  UnLockConnection_Call = 32,
  Placeholder_Call = 33,
#endif
};

const char* GetCallKindName(int32_t kind);

enum CommTaskState : int32_t { Idle = 0, Started = 1, Running = 2, Reporting = 3 };

enum VDPhase : int32_t {
  INITIALIZED = 0,
  PREPARATION = 1,
  CHECK = 2,
  WORKING = 3,
  REVISE = 4,
  EVALUATION = 5,
};

enum TransitionNumber : int32_t {
  StartDefinition = 0,
  EndDefinition = 1,
  AddDefinition = 2,
  StartWorking = 3,
  EndWorking = 4,
  ChangeDefinition = 5,
  ClearAllObject = 6,
};

enum DCDObjectKind : int32_t {
  DCD_VD = 0,
  DCD_FO = 1,
  DCD_CPA = 2,
  DCD_OPR = 3,
  DCD_PARAMETER = 4,
  DCD_ATTRIBUTE = 5,
};

enum LogOpState : int32_t { Begin = 0, EndOk = 1, EndBusy = 2, EndPart = 3, EndError = 4, Info = 5 };

// Placeholder character of the error texts ("@1@").
inline constexpr char GDI_PLACEHOLDER = '@';

// The registries' running numbers (job numbers, handles): the next value of
// the counter that is neither 0 nor a key in use; the counter wraps.
template <class Map>
uint32_t NextUnusedKey(uint32_t& counter, const Map& used) {
  do {
    ++counter;
  } while (counter == 0 || used.count(counter) != 0);
  return counter;
}
