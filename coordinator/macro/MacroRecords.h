// The macro items and their records: one item per macro statement, a kind
// and the record the statement's action filled. The macro host owns the
// items and frees each record by its kind.
#pragma once

#include <cstdint>

#include "EngineTypes.h"
#include "SharedMemory.h"
#include "Strings/GdiString.h"

class GDIDESCRIPTOR;
class INTERFACEDESCRIPTOR;

// Statement kinds.
enum TMacroKind : int32_t {
  eMacroInitiate = 1,
  eMacroConclude = 2,
  eMacroCreateFuncObj = 3,
  eMacroDeleteFuncObj = 4,
  eMacroCreateComObj = 5,
  eMacroCreateOperation = 6,
  eMacroDeleteComObj = 7,
  eMacroExecute = 8,
  eMacroRead = 9,
  eMacroWrite = 10,
  eMacroNone = 11,
  eMacroAbort = 12,
  eMacroIdentify = 13,
  eMacroStatus = 14,
  eMacroLoadDriverDCD = 15,
  eMacroLoadDriverDIT = 16,
  eMacroUnloadDriver = 17,
  eMacroAutoTransitionOff = 18,
  eMacroAutoTransitionOn = 19,
  eMacroSleep = 20,
  eMacroTerminatePreparation = 21,
  eMacroBlob = 22
};

// A macro item: the statement's kind and its record. Item arrays hold
// these 16-byte pairs.
struct TMacroItem {
  uint32_t kind = 0;
  void* record = nullptr;
};
static_assert(sizeof(TMacroItem) == 16, "an item is a 32-bit kind and a record pointer, 16 bytes");

// One step of a parameter's path: a member name and an index (-1: none).
struct TMacroPathElement {
  STRING name;
  int32_t index = -1;
};

// A value of a parameter or a union label: its kind (DATATYPE codes) and
// the value.
struct TMacroValue {
  int32_t kind = 0;
  union {
    char character;
    int16_t shortValue;
    int32_t longValue;
    double doubleValue;
    char text[256];
  } value{};
};

// A parameter record: the path to the value and the value. Copies are
// deep: each record owns its path list.
struct TMacroParameter {
  TMacroParameter() : path(1, 1) {}
  TMacroParameter(const TMacroParameter& other) : path(1, 1), value(other.value) { path = other.path; }
  TMacroParameter& operator=(const TMacroParameter& other) {
    if (this != &other) {
      path = other.path;
      value = other.value;
    }
    return *this;
  }

  SharedMemory<TMacroPathElement> path;
  TMacroValue value;
};

using TMacroParameterList = SharedMemory<TMacroParameter>;

// GDIINITIATE
struct TMacroRecord1 {
  MODULEDESCRIPTOR* module = nullptr;
  TMacroParameterList parameters{1, 1};
  GDIDRIVER* driver = nullptr;
  uint32_t transitionId = 0;
  uint32_t jobId = 0;
  STRING vdName;
};

// GDICONCLUDE, GDIABORT, GDIIDENTIFY, GDISTATUS, TERMINATEPREPARATION;
// BLOB keeps its text in the name.
struct TMacroRecord2 {
  STRING vdName;
  uint32_t jobId = 0;
  GDIDRIVER* driver = nullptr;
};

// GDICREATEFUNCOBJ
struct TMacroRecord3 {
  INTERFACEDESCRIPTOR* funcObj = nullptr;
  TMacroParameterList parameters{1, 1};
  STRING devFuncName;
  STRING vdName;
  uint32_t jobId = 0;
};

// GDIDELETEFFUNCOBJ
struct TMacroRecord4 {
  STRING vdName;
  STRING devFuncName;
  uint32_t jobId = 0;
  GDIDRIVER* driver = nullptr;
};

// GDICREATECOMMOBJ, CREATEOPERATION
struct TMacroRecord5 {
  GDIDESCRIPTOR* descriptor = nullptr;
  STRING vdName;
  STRING devFuncName;
  STRING objectName;
  uint32_t jobId = 0;
};

// GDIDELETECOMMOBJ, GDIREAD
struct TMacroRecord7 {
  STRING vdName;
  STRING devFuncName;
  STRING objectName;
  uint32_t jobId = 0;
  GDIDRIVER* driver = nullptr;
};

// GDIEXECUTE, GDIWRITE
struct TMacroRecord8 {
  STRING vdName;
  STRING devFuncName;
  STRING objectName;
  uint32_t jobId = 0;
  TMacroParameterList parameters{1, 1};
  GDIDRIVER* driver = nullptr;
};

// LOADDRIVER (with a DCD or a DIT file), UNLOADDRIVER
struct TMacroRecord15 {
  STRING driverFile;
  STRING dcdFile;
  STRING ditFile;
  STRING language;
  STRING dcdVersion;
  STRING gdiVersion;
  GDIDRIVER* driver = nullptr;
};

// SLEEP
struct TMacroRecord20 {
  uint32_t milliseconds = 0;
};

// Frees the record an item of the kind owns; kinds without a record of
// their own (11, 18, 19 and unknown kinds) free nothing.
void DeleteMacroRecord(uint32_t kind, void* record);
