// The test module's attribute `value`, made through a driver's entry points:
// those of a driver the harness loaded, or those of the skeleton linked into
// the benchmark program (LinkedEntries). Any record with the entry points
// as members serves.
#pragma once

#include <cstdint>

#include "GDI_API4.h"
#include "TestModuleDefs.h"

struct TReadTarget {
  uint32_t control = 0;
  uint32_t transitions = 0;
  uint32_t vd = 0;
  uint32_t fn = 0;
};

// The entry points of the skeleton linked into the program.
struct TLinkedEntries {
  decltype(&GDI_Initiate) Initiate = &GDI_Initiate;
  decltype(&GDI_CreateFuncObject) CreateFuncObject = &GDI_CreateFuncObject;
  decltype(&GDI_Execute) Execute = &GDI_Execute;
  decltype(&GDI_CreateCommObject) CreateCommObject = &GDI_CreateCommObject;
  decltype(&GDI_Abort) Abort = &GDI_Abort;
  decltype(&GDI_DeleteFuncObject) DeleteFuncObject = &GDI_DeleteFuncObject;
  decltype(&GDI_Conclude) Conclude = &GDI_Conclude;
};

// The control virtual device and its transitions bring the module's virtual
// device up; a function object of the test class holds the attribute.
template <class TEntries>
TReadTarget OpenReadTarget(const TEntries& entries) {
  TReadTarget t;
  EXE_ERROR r{};
  entries.Initiate(0, &t.control, nullptr, 0, &r);
  entries.CreateFuncObject(t.control, 2, nullptr, &t.transitions, 0, &r);
  entries.Initiate(kTestModuleId, &t.vd, nullptr, 0, &r);
  entries.Execute(t.control, t.transitions, 11, &t.vd, nullptr, 0, &r);
  entries.CreateFuncObject(t.vd, kTestFunctionClass, nullptr, &t.fn, 0, &r);
  entries.CreateCommObject(t.vd, t.fn, kMemberValue, 1, 0, &r);
  return t;
}

template <class TEntries>
void CloseReadTarget(const TEntries& entries, const TReadTarget& t) {
  EXE_ERROR r{};
  entries.Abort(t.vd);
  entries.DeleteFuncObject(t.control, t.transitions, 0, &r);
  entries.Conclude(t.control, 0, &r);
}
