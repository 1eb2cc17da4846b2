// One table of a running call beside each teardown, on the fake driver.
//
// Rows are the calls an application makes, each from a plain thread and
// from inside an application callback of the workspace (the completion of
// an asynchronous read of a helper object on another connection, which the
// fake driver completes from a thread of its own). Columns are the
// teardowns begun on another thread: the function's deletion, its
// connection's deletion, the driver's unload and the workspace's deletion,
// each in two forms: the driver answers at once, or a deletion is accepted
// (1) and completed later (TColumn). Two orders:
// - CallFirst: the call is in flight (held inside the driver, or at a test
//   point where it holds what it uses), the teardown begins and runs until
//   it waits or answers, the completions of accepted calls come, and then
//   the call goes on;
// - TeardownFirst: the teardown is held inside the driver (or has answered
//   1), the call comes and runs until it waits or answers, the completions
//   come, and then the teardown goes on.
// The side that waits for the other one is kept at its wait point until
// the other has answered or waits in turn, so that each cell runs one way
// only, whatever the scheduler does.
//
// Every step waits for an event, never for a time: a participant answered,
// a call waits in the driver's hold, or a thread passed a test point where
// it begins to wait (an object's lock, the connection's call step, the
// order thread, the coordinator's list, the holds of a walk). Each cell
// expects its own answers (Expect): the call's, or, where the teardown came
// first and took what the call uses, the answer for that (which of the two
// was first inside is the engine's); the teardown's exactly. No wait lasts
// the workspace's
// time-out (a wait that only the time-out ends waits for nothing that will
// come); afterwards the workspace deletes and the names of what went (the
// driver, the connection, the function, its communication object) can be
// made again. A cell that hangs (the time-out and a margin) ends the
// process with what hung, so that its ctest entry fails at once and the
// next one runs in a fresh process. GDI_LIFETIME_CELLS=<pattern> runs only
// the matching cells.
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "COErr.h"
#include "EngineTestPoint.h"
#include "FakeDriverObjects.h"
#include "GDIComObject_I.h"
#include "GDIDeviceConnection_I.h"
#include "GDIDeviceFunction_I.h"
#include "GDIDriver.h"
#include "GDIEngine.h"
#include "OutputCapture.h"
#include "TestFiles.h"
#include "TolvDbAPI.h"
#include "TolvGDIObjAPI.h"

namespace {

// The workspace's time-out for every driver call; a cell whose calls have
// not answered within it and the margin hangs.
constexpr uint32_t kTimeoutMs = 30000;
constexpr auto kMargin = std::chrono::seconds(30);

const std::string kDCD = std::string(API_FIXTURES) + "/testdriver.dcd";

// ------------------------------------------------------------ the objects of a cell

struct TWorld {
  GDICoordinator* coordinator = nullptr;
  GDIWorkSpace* workSpace = nullptr;
  // A second workspace: without driver, or, in the shared world, prepared
  // by a macro that loads the same driver file, so that the two use one
  // driver object. A third without driver, into which rows load or
  // prepare that file, and one a row made.
  GDIWorkSpace* other = nullptr;
  GDIWorkSpace* another = nullptr;
  GDIWorkSpace* created = nullptr;
  bool shared = false;
  // The second workspace's connection "mate" with "MateFunc" and its value
  // "m", whose read the second workspace's callback completes.
  GDIDeviceConnection* mate = nullptr;
  GDIDeviceFunction* mateFunction = nullptr;
  GDIComObject* mateValue = nullptr;
  uint32_t mateJob = 0;
  GDIDeviceConnection* bench = nullptr;
  GDIDeviceFunction* function = nullptr;  // "Func" on bench
  GDIComObject* value = nullptr;          // "v" of Func
  GDIOperation* run = nullptr;            // "r" of Func
  GDIDataBaseType* data = nullptr;        // the value v writes
  // The helper on a connection of its own, whose read the callback's
  // completion is.
  GDIDeviceConnection* aside = nullptr;
  GDIDeviceFunction* helper = nullptr;
  GDIComObject* helperValue = nullptr;
  uint32_t helperJob = 0;
  // The engine objects of bench, Func and v, for the test points.
  const void* engineConnection = nullptr;
  const void* engineFunction = nullptr;
  const void* engineValue = nullptr;
  std::string prepareMacro;
  std::string extendMacro;
  std::string otherMacro;    // loads the driver file and opens "mate"
  std::string anotherMacro;  // loads the driver file and opens "third"
};

// The completions each workspace's callback received of an object it does
// not own (the callbacks know only the objects of the cell's world).
std::atomic<int> g_misrouted{0};

void OnCompleteCO(GDIComObject* object, GDIERROR);
void OnOtherCompleteCO(GDIComObject* object, GDIERROR);
void OnCompleteOP(GDIOperation*, GDIERROR) {}
void OnException(GDIWorkSpace*, int16_t) {}

enum class ECallbacks { kNone, kFirst, kSecond };

int16_t NewWorkSpace(GDICoordinator* coordinator, GDIWorkSpace*& workSpace, ECallbacks callbacks) {
  if (callbacks == ECallbacks::kNone) {
    return coordinator->GDICOCreateGDIWorkSpace(workSpace, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                nullptr, nullptr, kTimeoutMs);
  }
  return coordinator->GDICOCreateGDIWorkSpace(
      workSpace, callbacks == ECallbacks::kFirst ? &OnCompleteCO : &OnOtherCompleteCO, &OnCompleteOP, nullptr,
      &OnException, nullptr, nullptr, nullptr, nullptr, kTimeoutMs);
}

int16_t NewWorkSpace(GDICoordinator* coordinator, GDIWorkSpace*& workSpace, bool withCallbacks) {
  return NewWorkSpace(coordinator, workSpace, withCallbacks ? ECallbacks::kFirst : ECallbacks::kNone);
}

// An asynchronous read of the value that the driver accepts: its job.
uint32_t AcceptedRead(GDIComObject* value, const FAKE_DRIVER_CONTROL* fake) {
  GDIERROR error{};
  fake->setResult(1, 0, 0, 0, nullptr);
  const int16_t read = value->GDICORead(gdictASYNC, &error);
  const uint32_t job = fake->lastJob();
  fake->setResult(0, 0, 0, 0, nullptr);
  return read == 1 ? job : 0;
}

// The fake driver loaded into the workspace, by a macro (with the
// connection "bench") or by the application.
int16_t LoadDriver(TWorld& world, bool prepared) {
  GDIERROR error{};
  gditest::COutputCapture output(STDOUT_FILENO);
  return prepared ? world.workSpace->GDICOPrepareInstances(world.prepareMacro.c_str(), &error, 1)
                  : world.workSpace->GDICOLoadDriver(kDCD.c_str(), FAKE_DRIVER, "en_US", &error, 1);
}

GDIDeviceConnection* FindConnection(GDIWorkSpace* workSpace, const std::string& name) {
  GDIDeviceConnectionIterator* connections = nullptr;
  if (workSpace->GDICOGetDeviceConnectionIterator(connections) != 0) return nullptr;
  GDIDeviceConnection* connection = nullptr;
  for (int16_t r = connections->GDICOGetFirstItem(connection); r == 0;
       r = connections->GDICOGetNextItem(connection)) {
    char instanceName[512] = {};
    if (connection->GDICOGetInstanceName(&instanceName) == 0 && name == instanceName) return connection;
  }
  return nullptr;
}

bool IsListed(GDICoordinator* coordinator, const GDIWorkSpace* workSpace) {
  GDIWorkSpaceIterator* workSpaces = nullptr;
  if (workSpace == nullptr || coordinator->GDICOGetGDIWorkSpaceIterator(workSpaces) != 0) return false;
  GDIWorkSpace* listed = nullptr;
  for (int16_t r = workSpaces->GDICOGetFirstWorkSpace(listed); r == 0;
       r = workSpaces->GDICOGetNextWorkSpace(listed)) {
    if (listed == workSpace) return true;
  }
  return false;
}

// "bench" with "Func" and its value "v" and operation "r", and "aside"
// with "Helper" and its value "h" (whose read the driver accepts when the
// cell's call runs in a callback), and a second workspace; with spare, a
// connection "spare" whose asynchronous deletion the driver accepts. In
// the shared world the second workspace is prepared by a macro loading the
// same driver file, with "mate", "MateFunc" and "m" (whose read the driver
// accepts when the call runs in the second workspace's callback), and a
// completion of each workspace's objects is seen to reach that workspace.
// Answers what could not be made, or "".
std::string Build(TWorld& world, bool prepared, bool helperRead, bool mateRead, bool spare,
                  const FAKE_DRIVER_CONTROL* fake) {
  if (NewWorkSpace(world.coordinator, world.workSpace, true) != 0) return "the workspace";
  if (LoadDriver(world, prepared) != 0) return "the driver's load";
  world.bench = prepared ? FindConnection(world.workSpace, "bench")
                         : apitest::ConnectTestModule(world.workSpace, "bench");
  world.aside = apitest::ConnectTestModule(world.workSpace, "aside");
  if (world.bench == nullptr || world.aside == nullptr) return "the connections";
  world.function = apitest::MakeTestFunction(world.bench, "Func");
  world.helper = apitest::MakeTestFunction(world.aside, "Helper");
  if (world.function == nullptr || world.helper == nullptr) return "the functions";
  world.value = apitest::MakeComObject(world.function, "value", "v");
  world.helperValue = apitest::MakeComObject(world.helper, "value", "h");
  if (world.value == nullptr || world.helperValue == nullptr) return "the communication objects";
  if (world.value->GDICOGetInputParameterData(world.data) != 0 || world.data == nullptr) return "the value";
  GDIERROR error{};
  {
    gditest::COutputCapture output(STDOUT_FILENO);
    if (world.function->GDICOCreateOperation("run", "r", world.run, &error) != 0) return "the operation";
  }
  if (world.shared) {
    if (NewWorkSpace(world.coordinator, world.other, ECallbacks::kSecond) != 0) return "the second workspace";
    {
      gditest::COutputCapture output(STDOUT_FILENO);
      const int16_t prepared = world.other->GDICOPrepareInstances(world.otherMacro.c_str(), &error, 1);
      if (prepared != 0) {
        return "the second workspace's preparation: " + std::to_string(prepared) + " " + error.szText;
      }
    }
    world.mate = FindConnection(world.other, "mate");
    world.mateFunction = world.mate != nullptr ? apitest::MakeTestFunction(world.mate, "MateFunc") : nullptr;
    world.mateValue =
        world.mateFunction != nullptr ? apitest::MakeComObject(world.mateFunction, "value", "m") : nullptr;
    if (world.mateValue == nullptr) return "the second workspace's objects";
    // Each workspace's completion reaches that workspace's callback (a
    // misrouted one counts in g_misrouted, and the cell goes on).
    for (GDIComObject* probe : {world.helperValue, world.mateValue}) {
      const uint32_t job = AcceptedRead(probe, fake);
      if (job == 0 || fake->completeLater(job, 0) != 0) return "the routing probe's read";
    }
  } else if (NewWorkSpace(world.coordinator, world.other, false) != 0) {
    return "the second workspace";
  }
  if (NewWorkSpace(world.coordinator, world.another, false) != 0) return "the third workspace";
  if (helperRead) {
    world.helperJob = AcceptedRead(world.helperValue, fake);
    if (world.helperJob == 0) return "the helper's read";
  }
  if (mateRead) {
    world.mateJob = AcceptedRead(world.mateValue, fake);
    if (world.mateJob == 0) return "the second workspace's read";
  }
  if (spare) {
    GDIDeviceConnection* connection = apitest::ConnectTestModule(world.workSpace, "spare");
    if (connection == nullptr) return "the connection \"spare\"";
    fake->setEntryResult("GDI_Conclude", 1);
    gditest::COutputCapture output(STDOUT_FILENO);
    const int16_t deleted = world.workSpace->GDICODeleteDeviceConnection(connection, gdictASYNC, &error);
    fake->setEntryResult(nullptr, 0);
    if (deleted != 1) return "the accepted deletion of \"spare\"";
  }
  world.engineConnection =
      static_cast<GDIDeviceConnection_I*>(world.bench->GetDCDBaseItemPtr())->GetEngineObject();
  world.engineFunction =
      static_cast<GDIDeviceFunction_I*>(world.function->GetDCDBaseItemPtr())->GetEngineObject();
  world.engineValue = static_cast<GDIComObject_I*>(world.value->GetDCDBaseItemPtr())->GetEngineObject();
  return "";
}

// After the cell: what the teardown removed is made again under the same
// names in the workspace (a new one when it went), used, and every
// workspace is deleted. Answers what failed, or "".
std::string Rebuild(TWorld& world, bool prepared) {
  std::string failed;
  auto expect = [&failed](bool good, const std::string& what) {
    if (!good && failed.empty()) failed = what;
    return good;
  };
  if (!IsListed(world.coordinator, world.workSpace)) {
    world.workSpace = nullptr;
    if (!expect(NewWorkSpace(world.coordinator, world.workSpace, true) == 0, "a new workspace"))
      return failed;
  }
  char identifier[256] = {};
  const int16_t loaded = world.workSpace->GDICOGetIdentifier(&identifier);
  if (loaded != 0) {
    const int16_t again = LoadDriver(world, prepared);
    if (!expect(loaded == -1022 && again == 0,
                "the driver's load again: " + std::to_string(loaded) + ", " + std::to_string(again))) {
      return failed;
    }
  }
  GDIDeviceConnection* bench = FindConnection(world.workSpace, "bench");
  if (bench == nullptr) bench = apitest::ConnectTestModule(world.workSpace, "bench");
  if (!expect(bench != nullptr, "the connection \"bench\" again")) return failed;
  GDIDeviceFunction* function = nullptr;
  const int16_t found = world.workSpace->GDICOGetDevFuncByName("Func", function);
  if (found != 0) function = apitest::MakeTestFunction(bench, "Func");
  if (!expect((found == 0 || found == -1016) && function != nullptr,
              "the function \"Func\" again (lookup " + std::to_string(found) + ")")) {
    return failed;
  }
  GDIComObject* value = nullptr;
  const int16_t named = function->GDICOGetComObjectByName("v", value);
  if (named != 0) value = apitest::MakeComObject(function, "value", "v");
  if (!expect((named == 0 || named == -1017) && value != nullptr,
              "the object \"v\" again (lookup " + std::to_string(named) + ")")) {
    return failed;
  }
  GDIERROR error{};
  const int16_t read = value->GDICORead(gdictSYNC, &error);
  expect(read == 0, "a read of \"v\" afterwards: " + std::to_string(read));
  for (GDIWorkSpace* workSpace : {world.workSpace, world.other, world.another, world.created}) {
    if (IsListed(world.coordinator, workSpace)) {
      gditest::COutputCapture output(STDOUT_FILENO);
      const int16_t deleted = world.coordinator->GDICODeleteGDIWorkSpace(workSpace);
      expect(deleted == 0, "the deletion of a workspace afterwards: " + std::to_string(deleted));
    }
  }
  return failed;
}

// ------------------------------------------------------------ rows and columns

enum class EHold {
  kDriver,     // inside the fake driver
  kTestPoint,  // at the row's test point, holding what it uses
  kBeforeCall  // before the call, in the callback (a call that holds nothing it could be stopped in)
};

// What a call uses, and what a teardown removes: an application that uses
// an object after the call that deletes it has returned holds a dangling
// pointer, so such a call is made only while the teardown runs.
enum : unsigned { kNothing = 0, kFunction = 1, kConnection = 2, kWorkSpace = 4, kOtherWorkSpace = 8 };

struct TRow {
  const char* name;
  EHold hold;
  int32_t stopPoint;  // kTestPoint: where the call is held, with stopObject
  const void* (*stopObject)(const TWorld&);
  unsigned uses;
  bool prepared;  // in a workspace prepared by a macro
  int16_t (*call)(TWorld&);
  int16_t done = 0;  // what the call answers when nothing stands in its way (a walk: its end)
};

constexpr int16_t kEndOfWalk = -3002;

// The steps of a walk until it ends; the answer of the last.
template <class TIterator, class TItem>
int16_t Walk(TIterator* iterator) {
  TItem* item = nullptr;
  int16_t step = iterator->GDICOGetFirstItem(item);
  while (step == 0) step = iterator->GDICOGetNextItem(item);
  return step;
}

const void* EngineConnection(const TWorld& world) {
  return world.engineConnection;
}
const void* EngineFunction(const TWorld& world) {
  return world.engineFunction;
}
const void* EngineValue(const TWorld& world) {
  return world.engineValue;
}
const void* EngineMateFunction(const TWorld& world) {
  return world.mateFunction != nullptr
             ? static_cast<GDIDeviceFunction_I*>(world.mateFunction->GetDCDBaseItemPtr())->GetEngineObject()
             : nullptr;
}

const TRow kRows[] = {
    {"Execute", EHold::kDriver, 0, nullptr, kFunction, false,
     [](TWorld& w) {
       GDIERROR error{};
       return w.run->GDICOExecute(gdictSYNC, &error);
     }},
    {"Read", EHold::kDriver, 0, nullptr, kFunction, false,
     [](TWorld& w) {
       GDIERROR error{};
       return w.value->GDICORead(gdictSYNC, &error);
     }},
    {"Write", EHold::kDriver, 0, nullptr, kFunction, false,
     [](TWorld& w) {
       GDIERROR error{};
       return w.value->GDICOWrite(gdictSYNC, &error);
     }},
    // A value's setter calls no driver: it has no place to be held in flight.
    {"SetValue", EHold::kBeforeCall, 0, nullptr, kFunction, false,
     [](TWorld& w) {
       int32_t written = 7;  // v is a long
       return w.data->GDIDATASetValue(reinterpret_cast<unsigned char*>(&written));
     }},
    {"CreateMember", EHold::kDriver, 0, nullptr, kFunction, false,
     [](TWorld& w) {
       GDIERROR error{};
       GDIComObject* made = nullptr;
       return w.function->GDICOCreateComObject("gain", "g", gdictSYNC, made, &error);
     }},
    {"DevFuncByName", EHold::kTestPoint, eTestPointLookupHoldsFunction, &EngineFunction, kWorkSpace, false,
     [](TWorld& w) {
       GDIDeviceFunction* found = nullptr;
       return w.workSpace->GDICOGetDevFuncByName("Func", found);
     }},
    // The walks go over every item (in the engine's order, which is not the
    // order of creation); the step at "Func", "bench" or "v" is held.
    {"DevFuncWalk", EHold::kTestPoint, eTestPointLookupHoldsFunction, &EngineFunction, kWorkSpace, false,
     [](TWorld& w) {
       GDIDevFuncIterator* functions = nullptr;
       const int16_t handed = w.workSpace->GDICOGetDevFuncIterator(functions);
       return handed != 0 ? handed : Walk<GDIDevFuncIterator, GDIDeviceFunction>(functions);
     },
     kEndOfWalk},
    {"ConnectionWalk", EHold::kTestPoint, eTestPointLookupHoldsConnection, &EngineConnection, kWorkSpace,
     false,
     [](TWorld& w) {
       GDIDeviceConnectionIterator* connections = nullptr;
       const int16_t handed = w.workSpace->GDICOGetDeviceConnectionIterator(connections);
       return handed != 0 ? handed : Walk<GDIDeviceConnectionIterator, GDIDeviceConnection>(connections);
     },
     kEndOfWalk},
    {"ComObjectWalk", EHold::kTestPoint, eTestPointMemberWalkFound, &EngineValue, kFunction, false,
     [](TWorld& w) {
       GDIComObjectIterator* objects = nullptr;
       const int16_t handed = w.function->GDICOGetComObjectIterator(objects);
       return handed != 0 ? handed : Walk<GDIComObjectIterator, GDIComObject>(objects);
     },
     kEndOfWalk},
    {"Identify", EHold::kDriver, 0, nullptr, kConnection, false,
     [](TWorld& w) {
       GDIERROR error{};
       GDIIDENT ident{};
       return w.bench->GDICOVDIdentify(&ident, &error);
     }},
    {"DriverVersion", EHold::kDriver, 0, nullptr, kNothing, false,
     [](TWorld& w) {
       uint16_t parts[4] = {};
       return w.coordinator->GDICOGetDriverVersion(FAKE_DRIVER, kDCD.c_str(), &parts[0], &parts[1], &parts[2],
                                                   &parts[3]);
     }},
    // The same query made at once: from a callback it holds nothing the
    // query could be stopped in; the callback is held before it.
    {"QueryVersion", EHold::kBeforeCall, 0, nullptr, kNothing, false,
     [](TWorld& w) {
       uint16_t parts[4] = {};
       return w.coordinator->GDICOGetDriverVersion(FAKE_DRIVER, kDCD.c_str(), &parts[0], &parts[1], &parts[2],
                                                   &parts[3]);
     }},
    {"Extend", EHold::kTestPoint, eTestPointLookupHoldsConnection, &EngineConnection, kWorkSpace, true,
     [](TWorld& w) {
       GDIERROR error{};
       return w.workSpace->GDICOExtendWorkspace(w.extendMacro.c_str(), &error, 0);
     }},
    {"DeleteOwnWorkSpace", EHold::kBeforeCall, 0, nullptr, kNothing, false,
     [](TWorld& w) { return w.coordinator->GDICODeleteGDIWorkSpace(w.workSpace); }},
    {"DeleteOtherWorkSpace", EHold::kBeforeCall, 0, nullptr, kOtherWorkSpace, false,
     [](TWorld& w) { return w.coordinator->GDICODeleteGDIWorkSpace(w.other); }},
    // A method of the second workspace (the lookup of its function, which
    // its driver has in the shared world only).
    {"OtherLookup", EHold::kTestPoint, eTestPointLookupHoldsFunction, &EngineMateFunction, kOtherWorkSpace,
     false,
     [](TWorld& w) {
       GDIDeviceFunction* found = nullptr;
       return w.other->GDICOGetDevFuncByName("MateFunc", found);
     }},
    // The driver file loaded into the third workspace, by a macro (which
    // takes the driver object the first workspace holds, and opens the
    // connection "third") or by the application (a driver object of its
    // own, whose control virtual device is held in the driver).
    {"PrepareAnother", EHold::kDriver, 0, nullptr, kNothing, false,
     [](TWorld& w) {
       GDIERROR error{};
       return w.another->GDICOPrepareInstances(w.anotherMacro.c_str(), &error, 1);
     }},
    {"LoadAnother", EHold::kDriver, 0, nullptr, kNothing, false,
     [](TWorld& w) {
       GDIERROR error{};
       return w.another->GDICOLoadDriver(kDCD.c_str(), FAKE_DRIVER, "en_US", &error, 1);
     }},
    {"CreateWorkSpace", EHold::kBeforeCall, 0, nullptr, kNothing, false,
     [](TWorld& w) { return NewWorkSpace(w.coordinator, w.created, false); }},
    {"WorkSpaceWalk", EHold::kBeforeCall, 0, nullptr, kNothing, false,
     [](TWorld& w) {
       GDIWorkSpaceIterator* workSpaces = nullptr;
       GDIWorkSpace* found = nullptr;
       const int16_t handed = w.coordinator->GDICOGetGDIWorkSpaceIterator(workSpaces);
       int16_t step = handed != 0 ? handed : workSpaces->GDICOGetFirstWorkSpace(found);
       while (step == 0) step = workSpaces->GDICOGetNextWorkSpace(found);
       return step;
     },
     kEndOfWalk},
};

// The accepted form: a function's or a connection's deletion is made
// asynchronously and the driver accepts it (answers 1) and completes it
// later. The unload and the workspace's deletion conclude their
// connections synchronously, so that no call of theirs can be accepted:
// there the application deleted a third connection "spare" asynchronously
// before, the driver accepted it, and its completion comes while the
// teardown runs; TeardownFirst holds the teardown where it reaches that
// connection inside the driver (its abort).
struct TColumn {
  const char* name;
  const char* acceptedEntry;  // the driver's entry point that accepts in the accepted form
  bool acceptsOwnCall;        // the teardown's own call is accepted, or the deletion of "spare" before it
  unsigned removes;
  int16_t (*teardown)(TWorld&, bool accepted);
  // What the teardown may answer beside the answer the cell expects, or 0:
  // the third workspace's preparation answers -1000 when the driver object
  // its macro was read against was torn down before the macro ran.
  int16_t mayAlsoAnswer = 0;
};

// Where the teardown of a column that does not accept its own call is held
// in the accepted form.
constexpr const char* kSpareHeldAt = "GDI_Abort";

const TColumn kColumns[] = {
    {"FunctionDeletion", "GDI_DeleteFuncObject", true, kFunction,
     [](TWorld& w, bool accepted) {
       GDIERROR error{};
       return w.bench->GDICODeleteDeviceFunction(accepted ? gdictASYNC : gdictSYNC, w.function, &error);
     }},
    {"ConnectionDeletion", "GDI_Conclude", true, kFunction | kConnection,
     [](TWorld& w, bool accepted) {
       GDIERROR error{};
       return w.workSpace->GDICODeleteDeviceConnection(w.bench, accepted ? gdictASYNC : gdictSYNC, &error);
     }},
    {"Unload", "GDI_Conclude", false, kFunction | kConnection,
     [](TWorld& w, bool) { return w.workSpace->GDICOUnloadDriver(); }},
    {"WorkSpaceDeletion", "GDI_Conclude", false, kFunction | kConnection | kWorkSpace,
     [](TWorld& w, bool) { return w.coordinator->GDICODeleteGDIWorkSpace(w.workSpace); }},
    // Beside the call, a preparation of the third workspace by a macro that
    // loads the driver file (held in the driver as it opens "third"): it
    // takes no teardown's road, and has no accepted form.
    {"PrepareAnother", nullptr, false, kNothing,
     [](TWorld& w, bool) {
       GDIERROR error{};
       return w.another->GDICOPrepareInstances(w.anotherMacro.c_str(), &error, 1);
     },
     -1000},
    // The teardowns of the second workspace, which shares the first one's
    // driver object (the shared world only).
    {"OtherUnload", "GDI_Conclude", false, kNothing,
     [](TWorld& w, bool) { return w.other->GDICOUnloadDriver(); }},
    {"OtherDeletion", "GDI_Conclude", false, kOtherWorkSpace,
     [](TWorld& w, bool) { return w.coordinator->GDICODeleteGDIWorkSpace(w.other); }},
};

// Whether the column is a teardown of the second workspace.
bool TearsDownOther(const TColumn& column) {
  return std::strncmp(column.name, "Other", 5) == 0;
}

// Who makes the call: a thread of its own, the completion callback of the
// first workspace (its helper's read), or, in the shared world, that of
// the second workspace (the read of "m").
enum class ECaller { kPlain, kCallback, kOtherCallback };
enum class EForm { kAnswered, kAccepted };
enum class EOrder { kCallFirst, kTeardownFirst };

struct TCell {
  const TRow* row;
  ECaller caller;
  const TColumn* column;
  EForm form;
  EOrder order;
  // The second workspace shares the first one's driver object.
  bool shared;

  std::string Name() const {
    const char* const callers[] = {".Plain.", ".Callback.", ".OtherCallback."};
    return std::string(row->name) + callers[static_cast<int>(caller)] + column->name +
           (form == EForm::kAnswered ? ".Answered." : ".Accepted.") +
           (order == EOrder::kCallFirst ? "CallFirst" : "TeardownFirst") + (shared ? ".Shared" : "");
  }
  // Why the cell shows nothing, or null.
  const char* Meaningless() const {
    if (row->hold == EHold::kBeforeCall && caller == ECaller::kPlain && order == EOrder::kCallFirst) {
      return "a call that holds nothing has no place to be held in flight: the cell is TeardownFirst's";
    }
    if (!shared && (TearsDownOther(*column) || caller == ECaller::kOtherCallback ||
                    std::strcmp(row->name, "OtherLookup") == 0)) {
      return "the second workspace has no driver in this world: the cell is the shared world's";
    }
    if (column->acceptedEntry == nullptr && form == EForm::kAccepted) {
      return "the column has no accepted form";
    }
    return nullptr;
  }
};

// ------------------------------------------------------------ what a cell answers

bool Is(const char* name, const char* wanted) {
  return std::strcmp(name, wanted) == 0;
}

// What a call answers when the teardown came first and took what it uses,
// where that is not -1021 (its object gone).
struct TTaken {
  const char* row;
  const char* column;
  int16_t answer;
};
const TTaken kTaken[] = {
    // The lookup finds no function of that name; after the unload the
    // workspace has no driver.
    {"DevFuncByName", "FunctionDeletion", -1016},
    {"DevFuncByName", "ConnectionDeletion", -1016},
    {"DevFuncByName", "Unload", -1022},
    {"OtherLookup", "OtherUnload", -1022},
    // A workspace without driver is not extended.
    {"Extend", "Unload", -1006},
    // A walk of a workspace without connections has none to begin with.
    {"ConnectionWalk", "Unload", -1007},
    // The function is in deletion while the driver holds its deletion.
    {"Execute", "FunctionDeletion", -1033},
    // The workspace was deleted: it is not in the coordinator's list.
    {"DeleteOwnWorkSpace", "WorkSpaceDeletion", -1007},
    {"DeleteOtherWorkSpace", "OtherDeletion", -1007},
    // The third workspace was prepared by the teardown's macro; or the
    // driver object the macro was read against was torn down before it ran.
    {"PrepareAnother", "PrepareAnother", -1022},
    {"PrepareAnother", "Unload", -1000},
    {"PrepareAnother", "WorkSpaceDeletion", -1000},
};

// What the cell expects of its call and its teardown.
struct TExpected {
  // The call is not made: its callback never comes (the teardown took its
  // workspace, or the connection whose completion would have run it), or
  // it would use what a teardown that returned took.
  bool unmade = false;
  // Or it may not be made, the teardown having returned before the
  // callback came (a race the cell does not decide).
  bool mayBeUnmade = false;
  // Its answer: the first, or, where the teardown ran first and takes what
  // the call uses, the second (whichever of the two was first inside).
  int16_t answers[2] = {0, 0};
  size_t count = 1;
  int16_t teardown = 0;
};

TExpected Expect(const TCell& cell) {
  const TRow& row = *cell.row;
  const TColumn& column = *cell.column;
  TExpected expected;
  expected.answers[0] = row.done;
  // The teardown came first: its order, or a call held before it began.
  const bool teardownFirst = cell.order == EOrder::kTeardownFirst || row.hold == EHold::kBeforeCall;
  int16_t taken = (row.uses & column.removes) != 0 ? COERR_INVALIDOBJECT : 0;
  for (const TTaken& each : kTaken) {
    if (Is(each.row, row.name) && Is(each.column, column.name)) taken = each.answer;
  }
  if (teardownFirst && taken != 0) {
    expected.answers[expected.count++] = taken;
  }
  // The lookup holds the function when the deletion takes it out: it hands
  // out no function being deleted.
  if (cell.order == EOrder::kCallFirst && Is(row.name, "DevFuncByName") && Is(column.name, "FunctionDeletion")) {
    expected.answers[0] = COERR_DEVFUNCNOTFOUND;
    expected.count = 1;
  }
  // A workspace's deletion from its own callback is refused.
  if ((Is(row.name, "DeleteOwnWorkSpace") && cell.caller == ECaller::kCallback) ||
      (Is(row.name, "DeleteOtherWorkSpace") && cell.caller == ECaller::kOtherCallback)) {
    expected.answers[0] = COERR_OBJECTLOCKED;
    expected.count = 1;
  }
  // Callbacks that never come: the unload and the deletion of a workspace
  // let go of its reports first, and a connection's deletion drops the
  // completion of its read.
  const bool callbacksGone = (cell.caller == ECaller::kCallback && (Is(column.name, "Unload") ||
                                                                    Is(column.name, "WorkSpaceDeletion"))) ||
                             (cell.caller == ECaller::kOtherCallback && TearsDownOther(column));
  if (cell.order == EOrder::kTeardownFirst && callbacksGone) expected.unmade = true;
  if (cell.order == EOrder::kTeardownFirst && cell.caller == ECaller::kCallback &&
      Is(column.name, "ConnectionDeletion") && cell.form == EForm::kAnswered &&
      (row.uses & (kFunction | kConnection)) != 0) {
    expected.mayBeUnmade = true;
  }
  // A setter held in its callback before the call: a teardown that takes
  // its function and returns meanwhile leaves it nothing to set (the
  // function's deletion does not wait for the callback, nor, from the
  // second workspace's callback, does any teardown of the first).
  if (Is(row.name, "SetValue") && cell.caller != ECaller::kPlain && cell.order == EOrder::kCallFirst &&
      (column.removes & kFunction) != 0 &&
      (Is(column.name, "FunctionDeletion") || cell.caller == ECaller::kOtherCallback)) {
    expected.mayBeUnmade = true;
  }
  // Deleting the second workspace from the first one's callback while the
  // teardown deletes it: the callback is held until it has gone.
  if (Is(row.name, "DeleteOtherWorkSpace") && cell.caller == ECaller::kCallback &&
      Is(column.name, "OtherDeletion") && cell.order == EOrder::kCallFirst) {
    expected.mayBeUnmade = true;
  }

  expected.teardown = cell.form == EForm::kAccepted && column.acceptsOwnCall ? 1 : 0;
  if (cell.order == EOrder::kCallFirst) {
    // A value's read or write in the driver: the deletion of its function
    // is refused, as is that of its connection unless it waits for the
    // callback that made the read (at the workspace's lock) to end.
    if ((Is(row.name, "Read") || Is(row.name, "Write")) &&
        (Is(column.name, "FunctionDeletion") ||
         (Is(column.name, "ConnectionDeletion") && cell.caller != ECaller::kCallback))) {
      expected.teardown = COERR_OBJECTLOCKED;
    }
    // The call loaded the third workspace's driver first.
    if ((Is(row.name, "LoadAnother") || Is(row.name, "PrepareAnother")) && Is(column.name, "PrepareAnother")) {
      expected.teardown = COCODE_EXTENSION_VERSION;
    }
  }
  return expected;
}

// ------------------------------------------------------------ the run of a cell

// The test points where a thread begins to wait for another one.
bool IsWaitPoint(int32_t point) {
  switch (point) {
    case eTestPointDriverLoadWaits:
    case eTestPointDriverCreationWaits:
    case eTestPointDriverPreparationWaits:
    case eTestPointDriverCallAwaited:
    case eTestPointUnionBusy:
    case eTestPointBlockLockBusy:
    case eTestPointMemberCreationWaits:
    case eTestPointDeviceFunctionAwaitsLookups:
    case eTestPointCallStepWaits:
    case eTestPointConnectionAwaitsLookups:
    case eTestPointObjectLockWaits:
    case eTestPointObjectLockAwaitsLeaving:
    case eTestPointMemberAwaitsHolds:
    case eTestPointOrderCallWaits:
    case eTestPointWorkSpaceListWaits:
    case eTestPointDriverFileWaits:
    case eTestPointReportSinkAwaitsDeliveries:
    case eTestPointTransitionWaits:
    case eTestPointMacroRunWaits:
      return true;
    default:
      return false;
  }
}

// The wait points where a thread holds nothing more than on its way in
// (the lock it waits for is not taken yet), so that the test may keep it
// there.
bool IsParkingPoint(int32_t point) {
  switch (point) {
    case eTestPointDriverLoadWaits:
    case eTestPointDriverCreationWaits:
    case eTestPointDriverPreparationWaits:
    case eTestPointMemberCreationWaits:
    case eTestPointCallStepWaits:
    case eTestPointObjectLockWaits:
    case eTestPointOrderCallWaits:
    case eTestPointWorkSpaceListWaits:
    case eTestPointDriverFileWaits:
      return true;
    default:
      return false;
  }
}

const char* PointName(int32_t point) {
  switch (point) {
    case eTestPointDriverLoadWaits:
      return "a driver's load";
    case eTestPointDriverCreationWaits:
      return "a driver's deletion (creation by name)";
    case eTestPointDriverPreparationWaits:
      return "a driver's preparation";
    case eTestPointDriverCallAwaited:
      return "the end of a timed-out driver call";
    case eTestPointUnionBusy:
      return "a busy union";
    case eTestPointBlockLockBusy:
      return "the lock of blocks and buffers";
    case eTestPointMemberCreationWaits:
      return "a member's creation";
    case eTestPointDeviceFunctionAwaitsLookups:
      return "the lookups that hold a function";
    case eTestPointCallStepWaits:
      return "the connection's call step";
    case eTestPointConnectionAwaitsLookups:
      return "the walks that hold a connection";
    case eTestPointObjectLockWaits:
      return "an object's lock";
    case eTestPointObjectLockAwaitsLeaving:
      return "those who entered an object's lock";
    case eTestPointMemberAwaitsHolds:
      return "the completion that holds a member";
    case eTestPointOrderCallWaits:
      return "the order thread's call of another caller";
    case eTestPointWorkSpaceListWaits:
      return "the coordinator's list of workspaces";
    case eTestPointDriverFileWaits:
      return "a load, teardown or version query of the driver file";
    case eTestPointReportSinkAwaitsDeliveries:
      return "the deliveries to a workspace that leaves its driver";
    case eTestPointTransitionWaits:
      return "the driver's transition step of another connection";
    case eTestPointMacroRunWaits:
      return "another preparation or extension of the workspace";
    default:
      return "?";
  }
}

enum ERole : int { kNoRole, kCallRole, kTeardownRole, kCompleterRole, kRoles };
thread_local ERole t_role = kNoRole;

pid_t ThreadId() {
  return static_cast<pid_t>(syscall(SYS_gettid));
}

// Whether the calling thread is a macro run control's.
bool IsRunControlThread() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return std::strncmp(name, "CMACRORUNCTRL", 13) == 0;
}

const char* Text(const char* text) {
  return text != nullptr ? text : "";
}

// What a cell showed.
struct TOutcome {
  std::vector<std::string> problems;
  std::string summary;
};

class CCellRun;
// The cell whose call a completion callback makes; set while the cell's
// workspaces exist.
std::atomic<CCellRun*> g_run{nullptr};

class CCellRun {
 public:
  // The driver's calls of the accepted entry point from acceptedBase up
  // to acceptedEnd are completed in the accepted form.
  CCellRun(const TCell& cell, TWorld& world, const FAKE_DRIVER_CONTROL* fake, gditest::COutputDrain& output,
           uint32_t acceptedBase, uint32_t acceptedEnd)
      : m_cell(cell),
        m_world(world),
        m_fake(fake),
        m_output(output),
        m_name(cell.Name()),
        m_acceptedBase(acceptedBase),
        m_acceptedEnd(acceptedEnd) {}

  TOutcome Run() {
    m_start = std::chrono::steady_clock::now();
    m_deadline = m_start + std::chrono::milliseconds(kTimeoutMs) + kMargin;
    const TRow& row = *m_cell.row;
    const bool accepted = m_cell.form == EForm::kAccepted;
    m_stopObject = row.stopObject != nullptr ? row.stopObject(m_world) : nullptr;
    m_fake->setHoldObserver(&CCellRun::HeldInDriver, this);
    SetEngineTestHook(&CCellRun::Hook, this);
    if (accepted) {
      m_completer = std::thread([this] { Complete(); });
    }

    if (m_cell.order == EOrder::kCallFirst) {
      HoldCall();
      StartCall();
      Gate("the call to be held", [this] { return IsCallHeld() || IsCallOver(); });
      m_callWasHeld = IsCallHeldLocked();
      Park(kTeardownRole);
      // A teardown of other objects than the call's may reach the driver
      // and be held there too (every call is held).
      const uint32_t heldBefore = Held();
      StartTeardown();
      Gate("the teardown to wait or answer", [this, heldBefore] {
        return m_teardownDone || m_waits[kTeardownRole] != 0 || m_held > heldBefore;
      });
      CompleteAcceptedJobs();
      Release();
    } else {
      // A teardown whose own call the driver accepts has answered before
      // the call comes; every other one is held inside the driver.
      if (!accepted) {
        SetDriverHold();
      } else if (!m_cell.column->acceptsOwnCall) {
        m_fake->setHoldEntry(kSpareHeldAt);
        SetDriverHold();
      }
      StartTeardown();
      Gate("the teardown to be held, wait or answer",
           [this] { return m_teardownDone || m_waits[kTeardownRole] != 0 || m_held != 0; });
      bool skip = false;
      {
        std::lock_guard<std::mutex> guard(m_lock);
        skip = m_teardownDone && Uses();
      }
      if (skip) {
        m_skipped = "the teardown had returned: the call would use what it deleted";
      } else {
        // The call runs (or waits) before the completions of the accepted
        // calls come.
        const uint32_t heldBefore = Held();
        Park(kCallRole);
        StartCall();
        // A call held in the driver has come, also one of a row that is not
        // held there in flight (a deletion that aborts an accepted conclude).
        Gate("the call to come", [this, heldBefore] {
          return IsCallOver() || m_waits[kCallRole] != 0 || m_trigger.waits != 0 || m_stopped ||
                 m_held > heldBefore;
        });
        CompleteAcceptedJobs();
      }
      Release();
    }
    Finish(accepted);

    SetEngineTestHook(nullptr, nullptr);
    m_fake->setHoldObserver(nullptr, nullptr);
    {
      // A completion the engine delivers later runs no call.
      std::lock_guard<std::mutex> guard(m_lock);
      m_closed = true;
    }
    return Outcome();
  }

  // The completion callback of the helper's read (or of the second
  // workspace's read of "m") runs the cell's call.
  void OnHelperCompleted() { RunCall(true); }
  bool CallsInCallback() const { return m_cell.caller != ECaller::kPlain; }
  ECaller Caller() const { return m_cell.caller; }
  const TWorld& World() const { return m_world; }

 private:
  struct TActivity {
    bool active = false;
    pid_t tid = 0;
    uint64_t started = 0;  // order of starts
    uint64_t waits = 0;
    int32_t point = 0;
  };

  // ---------------------------------------------------------- participants

  void HoldCall() {
    if (m_cell.row->hold == EHold::kDriver) {
      SetDriverHold();
    } else {
      std::lock_guard<std::mutex> guard(m_lock);
      m_stopArmed = true;
    }
  }

  void SetDriverHold() { m_fake->setHold(true); }

  // Whether the call uses what the teardown removes.
  bool Uses() const { return (m_cell.row->uses & m_cell.column->removes) != 0; }

  // Every wait of the side that waits for the other one is the test's to
  // end: that side stays at its wait point (before it waits) until the
  // side released (the other one) has answered or waits in turn. So the
  // released side does all it does without a wait before the waiting side
  // looks again at what it waits for, whatever the scheduler does.
  void Park(ERole role) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_parkRole = role;
    m_teardownWaitsAtPark = m_waits[kTeardownRole];
    m_callWaitsAtPark = m_waits[kCallRole] + m_trigger.waits;
    m_parkOpen = ReleasedSideMoved();
  }

  // Whether the side that is not parked has answered or waits.
  bool ReleasedSideMoved() const {
    if (m_parkRole == kTeardownRole) {
      return IsCallOver() || m_waits[kCallRole] + m_trigger.waits != m_callWaitsAtPark;
    }
    return m_teardownDone || m_waits[kTeardownRole] != m_teardownWaitsAtPark;
  }

  void StartCall() {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_callStarted = true;
      if (CallsInCallback()) {
        m_trigger.active = true;
        m_trigger.started = ++m_starts;
      }
    }
    if (CallsInCallback()) {
      m_callThread = std::thread([this] {
        const uint32_t job = m_cell.caller == ECaller::kCallback ? m_world.helperJob : m_world.mateJob;
        const int16_t answer = m_fake->completeLater(job, 0);
        std::lock_guard<std::mutex> guard(m_lock);
        m_trigger.active = false;
        m_triggerAnswer = answer;
        m_triggerDone = true;
        Notify();
      });
    } else {
      m_callThread = std::thread([this] { RunCall(false); });
    }
  }

  void RunCall(bool inCallback) {
    {
      std::unique_lock<std::mutex> guard(m_lock);
      if (m_callMade || m_closed) return;  // one call per cell
      if (inCallback) m_trigger.tid = ThreadId();
      // A callback that runs after the teardown returned would use what it
      // deleted.
      if (m_cell.order == EOrder::kTeardownFirst && m_teardownDone && Uses()) {
        m_callSkipped = true;
        Notify();
        return;
      }
      m_callMade = true;
      if (m_cell.row->hold == EHold::kBeforeCall && m_stopArmed) {
        m_stopped = true;
        Notify();
        m_changed.wait(guard, [this] { return m_stopOpen; });
        // Stopped before it began, it would now use what a teardown that
        // returned meanwhile deleted.
        if (m_teardownDone && Uses()) {
          m_callMade = false;
          m_callSkipped = true;
          Notify();
          return;
        }
      }
    }
    const ERole saved = t_role;
    t_role = kCallRole;
    const int16_t answer = m_cell.row->call(m_world);
    t_role = saved;
    std::lock_guard<std::mutex> guard(m_lock);
    m_callAnswer = answer;
    m_callDone = true;
    Notify();
  }

  void StartTeardown() {
    if (m_cell.form == EForm::kAccepted && m_cell.column->acceptsOwnCall) {
      m_fake->setEntryResult(m_cell.column->acceptedEntry, 1);
    }
    m_teardownThread = std::thread([this] {
      t_role = kTeardownRole;
      const int16_t answer = m_cell.column->teardown(m_world, m_cell.form == EForm::kAccepted);
      std::lock_guard<std::mutex> guard(m_lock);
      m_teardownAnswer = answer;
      m_teardownDone = true;
      Notify();
    });
  }

  // The completions of the calls the driver accepted, one after the
  // other, as CompleteAcceptedJobs hands them over.
  void Complete() {
    t_role = kCompleterRole;
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
      m_changed.wait(guard, [this] { return !m_jobs.empty() || m_completerStop; });
      if (m_jobs.empty()) return;
      const uint32_t job = m_jobs.front();
      m_jobs.pop_front();
      m_completion = TActivity{true, 0, ++m_starts, m_completion.waits, 0};
      m_completerBusy = true;
      Notify();
      guard.unlock();
      const int16_t answer = m_fake->completeLater(job, 0);
      guard.lock();
      m_completion.active = false;
      m_completerBusy = false;
      m_completionAnswers.push_back(answer);
      ++m_completed;
      Notify();
    }
  }

  // Hands the completions of the calls accepted so far to the completer,
  // and waits until it has none left or its completion waits.
  void CompleteAcceptedJobs() {
    if (m_cell.form != EForm::kAccepted) return;
    EnqueueAcceptedJobs();
    Gate("the completion to end or wait", [this] {
      return (m_jobs.empty() && !m_completerBusy) ||
             (m_completerBusy && m_completion.waits != m_completionWaitsAtStart);
    });
  }

  void EnqueueAcceptedJobs() {
    const uint32_t calls = AcceptedCalls();
    std::lock_guard<std::mutex> guard(m_lock);
    for (; m_acceptedBase + m_enqueued < calls; ++m_enqueued) {
      const uint32_t job = m_fake->jobOf(m_cell.column->acceptedEntry, m_acceptedBase + m_enqueued);
      if (job != 0) {
        m_jobs.push_back(job);
      } else {
        ++m_synchronousAccepted;
      }
    }
    m_completionWaitsAtStart = m_completion.waits;
    Notify();
  }

  void Release() {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_stopOpen = true;
      Notify();
    }
    m_fake->setHold(false);
    m_fake->release();
    m_fake->setHoldEntry(nullptr);
  }

  // Until every participant has answered: the accepted calls are
  // completed once the teardown has answered or waits.
  void Finish(bool accepted) {
    for (;;) {
      bool teardownMoved = false;
      {
        std::lock_guard<std::mutex> guard(m_lock);
        teardownMoved = m_teardownDone || m_waits[kTeardownRole] != m_teardownWaitsSeen;
        m_teardownWaitsSeen = m_waits[kTeardownRole];
      }
      if (accepted && teardownMoved) EnqueueAcceptedJobs();
      std::unique_lock<std::mutex> guard(m_lock);
      const bool callOver = !m_callStarted || IsCallOver();
      const bool completionsOver =
          !accepted || (m_jobs.empty() && !m_completerBusy && m_acceptedBase + m_enqueued >= AcceptedCalls());
      if (callOver && m_teardownDone && completionsOver) break;
      const uint64_t events = m_events;
      Wait(guard, "every participant to answer", [this, events] { return m_events != events; });
    }
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_completerStop = true;
      Notify();
    }
    if (m_completer.joinable()) m_completer.join();
    if (m_callThread.joinable()) m_callThread.join();
    if (m_teardownThread.joinable()) m_teardownThread.join();
  }

  // How many calls of the accepted entry point the driver has accepted;
  // the fake driver's lock is taken after the cell's, never before.
  uint32_t AcceptedCalls() {
    const uint32_t calls = m_fake->callCount(m_cell.column->acceptedEntry);
    return calls < m_acceptedEnd ? calls : m_acceptedEnd;
  }

  // ---------------------------------------------------------- events

  // A call in a callback is over when the completion that ran it has
  // returned (also when the engine's guard caught a fault of the call).
  bool IsCallOver() const { return CallsInCallback() ? m_triggerDone : m_callDone; }
  bool IsCallHeld() const { return m_cell.row->hold == EHold::kDriver ? m_held != 0 : m_stopped; }
  bool IsCallHeldLocked() {
    std::lock_guard<std::mutex> guard(m_lock);
    return IsCallHeld();
  }
  uint32_t Held() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_held;
  }

  void Notify() {
    ++m_events;
    if (m_parkRole != kNoRole && !m_parkOpen && ReleasedSideMoved()) m_parkOpen = true;
    m_changed.notify_all();
  }

  template <class TPredicate>
  void Gate(const char* what, TPredicate predicate) {
    std::unique_lock<std::mutex> guard(m_lock);
    Wait(guard, what, predicate);
  }

  template <class TPredicate>
  void Wait(std::unique_lock<std::mutex>& guard, const char* what, TPredicate predicate) {
    if (!m_changed.wait_until(guard, m_deadline, predicate)) Hang(what);
  }

  static void HeldInDriver(const char* entry, void* context) {
    auto* self = static_cast<CCellRun*>(context);
    std::lock_guard<std::mutex> guard(self->m_lock);
    ++self->m_held;
    self->m_heldEntries += std::string(entry) + " ";
    self->Notify();
  }

  static void Hook(int32_t point, void* object, void* context) {
    auto* self = static_cast<CCellRun*>(context);
    std::unique_lock<std::mutex> guard(self->m_lock);
    // A macro item runs on the run control's thread while its caller
    // waits for it: what that thread waits for, the caller waits for.
    if (point == eTestPointMacroItemAwaited) {
      self->m_itemRole = t_role;
      return;
    }
    const ERole role = t_role == kNoRole && IsRunControlThread() ? self->m_itemRole : t_role;
    if (IsWaitPoint(point)) {
      if (role != kNoRole) {
        ++self->m_waits[role];
        self->m_lastWait[role] = point;
        // The lock's name, read while the waiter keeps it alive.
        self->m_lastWaitName[role] =
            point == eTestPointObjectLockWaits || point == eTestPointObjectLockAwaitsLeaving
                ? Text(static_cast<COBJSAVE*>(object)->GetDebugName().AsCharPtr())
                : "";
      }
      // The completion that runs the callback waits on the call's side.
      TActivity* const activity = role == kNoRole ? self->RolelessActivity() : nullptr;
      if (activity != nullptr) {
        ++activity->waits;
        activity->point = point;
      }
      self->Notify();
      const ERole side = activity == &self->m_trigger ? kCallRole : role;
      if (side == self->m_parkRole && side != kNoRole && IsParkingPoint(point) && !self->m_parkOpen) {
        self->m_parked = true;
        self->Notify();
        self->m_changed.wait(guard, [self] { return self->m_parkOpen; });
        self->m_parked = false;
      }
    }
    if (role == kCallRole && self->m_stopArmed && !self->m_stopped &&
        self->m_cell.row->hold == EHold::kTestPoint && point == self->m_cell.row->stopPoint &&
        object == self->m_stopObject) {
      self->m_stopped = true;
      self->Notify();
      self->m_changed.wait(guard, [self] { return self->m_stopOpen; });
    }
  }

  // The driver's thread of a completion (the callback's trigger or an
  // accepted call's) that waits: known by its thread once seen, else the
  // activity begun last that has none yet.
  TActivity* RolelessActivity() {
    const pid_t tid = ThreadId();
    for (TActivity* activity : {&m_trigger, &m_completion}) {
      if (activity->active && activity->tid == tid) return activity;
    }
    TActivity* newest = nullptr;
    for (TActivity* activity : {&m_trigger, &m_completion}) {
      if (activity->active && activity->tid == 0 &&
          (newest == nullptr || activity->started > newest->started)) {
        newest = activity;
      }
    }
    if (newest != nullptr) newest->tid = tid;
    return newest;
  }

  // ---------------------------------------------------------- results

  std::string State() const {
    auto answer = [](bool done, int16_t value) {
      return done ? std::to_string(value) : std::string("running");
    };
    auto waited = [](uint64_t count, int32_t point, const std::string& name = std::string()) {
      return count != 0 ? std::string(", waited at ") + PointName(point) + (name.empty() ? "" : " " + name)
                        : std::string();
    };
    const std::string notMade =
        m_callSkipped ? "not made (the callback came after the teardown returned)" : "not made";
    std::string state = "call " + (m_callMade ? answer(m_callDone, m_callAnswer) : notMade) +
                        waited(m_waits[kCallRole], m_lastWait[kCallRole], m_lastWaitName[kCallRole]);
    if (CallsInCallback()) {
      state += "; callback's completion " + answer(m_triggerDone, m_triggerAnswer) +
               waited(m_trigger.waits, m_trigger.point);
    }
    state += "; teardown " + answer(m_teardownDone, m_teardownAnswer) +
             waited(m_waits[kTeardownRole], m_lastWait[kTeardownRole], m_lastWaitName[kTeardownRole]);
    if (m_cell.form == EForm::kAccepted) {
      state += "; completions " + std::to_string(m_completed) + " of " + std::to_string(m_enqueued);
      for (int16_t answer : m_completionAnswers) state += " " + std::to_string(answer);
      if (m_completerBusy) state += " (one running" + waited(m_completion.waits, m_completion.point) + ")";
      if (m_synchronousAccepted != 0) state += ", " + std::to_string(m_synchronousAccepted) + " without job";
    }
    if (m_held != 0) state += "; held in the driver: " + m_heldEntries;
    if (m_parked)
      state += std::string("; the test keeps the ") + (m_parkRole == kCallRole ? "call" : "teardown") +
               " at its wait point";
    return state;
  }

  [[noreturn]] void Hang(const char* what) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start)
            .count();
    std::fprintf(
        stderr,
        "\nHANG in cell %s: waited %lld ms for %s.\n  %s\n  The last output of the coordinator:\n%s\n",
        m_name.c_str(), static_cast<long long>(elapsed), what, State().c_str(), m_output.Tail().c_str());
    std::fflush(stderr);
    _exit(3);
  }

  TOutcome Outcome() {
    TOutcome outcome;
    std::lock_guard<std::mutex> guard(m_lock);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_start)
            .count();
    if (!m_skipped.empty()) {
      outcome.summary = "n/a (" + m_skipped + ")";
      return outcome;
    }
    outcome.summary = State() + " (" + std::to_string(elapsed) + " ms)";
    if (elapsed >= static_cast<long long>(kTimeoutMs)) {
      outcome.problems.push_back("a wait lasted the workspace's time-out: " + State());
    }
    if (m_callMade && !m_callDone) {
      outcome.problems.push_back(
          "the call in the callback did not return: the engine's guard caught a fault (" + State() + ")");
    }
    if (m_cell.order == EOrder::kCallFirst && !m_callWasHeld) {
      outcome.problems.push_back("the call was not held in flight (" + State() + ")");
    }
    const TExpected expected = Expect(m_cell);
    auto among = [&](int16_t answer) {
      return std::find(expected.answers, expected.answers + expected.count, answer) !=
             expected.answers + expected.count;
    };
    if (expected.unmade && m_callMade) {
      outcome.problems.push_back("the call was made, though its callback cannot come");
    } else if (!m_callMade && !expected.unmade && !expected.mayBeUnmade) {
      outcome.problems.push_back("the call was not made");
    } else if (m_callDone && !among(m_callAnswer)) {
      std::string wanted = std::to_string(expected.answers[0]);
      if (expected.count > 1) wanted += " or " + std::to_string(expected.answers[1]);
      outcome.problems.push_back("the call answered " + std::to_string(m_callAnswer) + ", not " + wanted);
    }
    if (m_teardownDone && m_teardownAnswer != expected.teardown &&
        (m_cell.column->mayAlsoAnswer == 0 || m_teardownAnswer != m_cell.column->mayAlsoAnswer)) {
      outcome.problems.push_back("the teardown answered " + std::to_string(m_teardownAnswer) + ", not " +
                                 std::to_string(expected.teardown));
    }
    for (int16_t answer : m_completionAnswers) {
      if (answer != 0 && answer != -1033 && answer != -1021 && answer != -1017) {
        outcome.problems.push_back("a completion answered " + std::to_string(answer));
      }
    }
    return outcome;
  }

  const TCell m_cell;
  TWorld& m_world;
  const FAKE_DRIVER_CONTROL* m_fake;
  gditest::COutputDrain& m_output;
  const std::string m_name;
  std::chrono::steady_clock::time_point m_start;
  std::chrono::steady_clock::time_point m_deadline;
  const void* m_stopObject = nullptr;

  std::mutex m_lock;
  std::condition_variable m_changed;
  uint64_t m_events = 0;
  uint64_t m_starts = 0;
  // The call.
  bool m_stopArmed = false;
  bool m_stopped = false;
  bool m_stopOpen = false;
  bool m_callStarted = false;
  bool m_callMade = false;
  bool m_callDone = false;
  bool m_callWasHeld = false;
  bool m_callSkipped = false;
  int16_t m_callAnswer = 0;
  TActivity m_trigger;
  bool m_triggerDone = false;
  int16_t m_triggerAnswer = 0;
  std::thread m_callThread;
  // The teardown.
  bool m_teardownDone = false;
  int16_t m_teardownAnswer = 0;
  uint64_t m_teardownWaitsSeen = 0;
  std::thread m_teardownThread;
  // Waits by role, and calls held in the driver.
  uint64_t m_waits[kRoles] = {};
  int32_t m_lastWait[kRoles] = {};
  std::string m_lastWaitName[kRoles];
  uint32_t m_held = 0;
  std::string m_heldEntries;
  // The role whose macro item the run control's thread runs.
  ERole m_itemRole = kNoRole;
  // The side kept at its wait points until the other one moves.
  ERole m_parkRole = kNoRole;
  bool m_parkOpen = false;
  bool m_parked = false;
  uint64_t m_teardownWaitsAtPark = 0;
  uint64_t m_callWaitsAtPark = 0;
  // The completions of accepted calls.
  uint32_t m_acceptedBase = 0;
  uint32_t m_acceptedEnd = 0;
  uint32_t m_enqueued = 0;
  uint32_t m_completed = 0;
  uint32_t m_synchronousAccepted = 0;
  std::deque<uint32_t> m_jobs;
  bool m_completerBusy = false;
  bool m_completerStop = false;
  TActivity m_completion;
  uint64_t m_completionWaitsAtStart = 0;
  std::vector<int16_t> m_completionAnswers;
  std::thread m_completer;
  std::string m_skipped;
  bool m_closed = false;
};

// The world of the cell that runs; set while its workspaces exist.
std::atomic<const TWorld*> g_world{nullptr};

// Each workspace's completion callback: a completion of an object of the
// other workspace is misrouted; one of the object whose read the cell
// completes runs the cell's call.
void OnCompleteCO(GDIComObject* object, GDIERROR) {
  const TWorld* world = g_world.load();
  if (world != nullptr && world->mateValue != nullptr && object == world->mateValue) ++g_misrouted;
  CCellRun* run = g_run.load();
  if (run != nullptr && run->Caller() == ECaller::kCallback && object == run->World().helperValue)
    run->OnHelperCompleted();
}

void OnOtherCompleteCO(GDIComObject* object, GDIERROR) {
  const TWorld* world = g_world.load();
  if (world != nullptr && (object == world->helperValue || object == world->value)) ++g_misrouted;
  CCellRun* run = g_run.load();
  if (run != nullptr && run->Caller() == ECaller::kOtherCallback && object == run->World().mateValue)
    run->OnHelperCompleted();
}

// ------------------------------------------------------------ the table

bool Matches(const char* variable, const std::string& cell) {
  const char* pattern = std::getenv(variable);
  return pattern == nullptr || pattern[0] == '\0' || fnmatch(pattern, cell.c_str(), 0) == 0;
}

// Runs one cell in fresh objects; a hang ends the process.
TOutcome RunCell(const TCell& cell, const std::string& macroFolder) {
  apitest::CFakeDriver fake;
  if (!fake.IsLoaded()) return TOutcome{{"the fake driver is not there"}, ""};
  auto coordinator = std::make_unique<GDICoordinator>();
  TWorld world;
  world.coordinator = coordinator.get();
  world.prepareMacro = macroFolder + "/prepare.mac";
  world.extendMacro = macroFolder + "/extend.mac";
  world.otherMacro = macroFolder + "/other.mac";
  world.anotherMacro = macroFolder + "/another.mac";
  world.shared = cell.shared;
  g_world = &world;
  const int misroutedBefore = g_misrouted.load();
  TOutcome outcome;
  std::string failed;
  {
    gditest::COutputDrain output(STDOUT_FILENO, 16384);
    const bool spare = cell.form == EForm::kAccepted && !cell.column->acceptsOwnCall;
    const char* accepted = cell.column->acceptedEntry != nullptr ? cell.column->acceptedEntry : "GDI_Conclude";
    const uint32_t acceptedBefore = fake->callCount(accepted);
    failed = Build(world, cell.row->prepared, cell.caller == ECaller::kCallback,
                   cell.caller == ECaller::kOtherCallback, spare, fake.Control());
    if (failed.empty()) {
      const uint32_t built = fake->callCount(accepted);
      CCellRun run(cell, world, fake.Control(), output, spare ? acceptedBefore : built,
                   spare ? built : UINT32_MAX);
      g_run = &run;
      outcome = run.Run();
      // Afterwards, within the same limit.
      std::atomic<bool> rebuilt{false};
      std::thread watchdog;
      std::mutex lock;
      std::condition_variable done;
      watchdog = std::thread([&] {
        std::unique_lock<std::mutex> guard(lock);
        if (!done.wait_for(guard, std::chrono::milliseconds(kTimeoutMs) + kMargin,
                           [&] { return rebuilt.load(); })) {
          std::fprintf(stderr, "\nHANG in cell %s: the workspace's deletion afterwards did not end.\n%s\n",
                       cell.Name().c_str(), output.Tail().c_str());
          std::fflush(stderr);
          _exit(3);
        }
      });
      const std::string again = Rebuild(world, cell.row->prepared);
      {
        std::lock_guard<std::mutex> guard(lock);
        rebuilt = true;
      }
      done.notify_all();
      watchdog.join();
      g_run = nullptr;
      if (!again.empty()) outcome.problems.push_back("afterwards: " + again);
    }
    coordinator.reset();
  }
  g_world = nullptr;
  if (!failed.empty()) outcome.problems.push_back("could not build " + failed);
  // Every driver object went with the workspaces that held it.
  GDIENGINE engine;
  GDIDRIVER* left = nullptr;
  if (engine.GetFirstDriver(left) == 0) {
    outcome.problems.push_back("a driver object outlived the cell, held by " + std::to_string(left->GetHolders()));
  }
  if (g_misrouted.load() != misroutedBefore) {
    outcome.problems.push_back("a completion reached a workspace that does not own its object");
  }
  return outcome;
}

std::string PrepareMacros(const std::string& folder) {
  const std::string load = std::string("[LOAD_DRIVER] DRIVER: ") + FAKE_DRIVER +
                           "; DRIVERINSTANCENAME: Lifetime; DCDFILE: " + MACRO_DCD +
                           "; LANGUAGE: en; DCDVERSION: 1.0.0.0; GDIVERSION: 4.4.0.0;\n";
  std::ofstream(folder + "/prepare.mac")
      << load
      << "[GDI_INITIATE] DRIVERINSTANCENAME: Lifetime; [DCDDEF_BEGIN] VD: Control ( 0 ) [NO_PARAMETER] "
         "[DCDDEF_END]\n"
         "VDINSTANCENAME: Control; TRANSITION-ID: 0; JOBID: 0; [NO_SET_PARAMETER];\n"
         "[GDI_INITIATE] DRIVERINSTANCENAME: Lifetime; [DCDDEF_BEGIN] VD: TestModule ( 100 ) "
         "[PARAMETER_BEGIN]\n"
         "  <ST> { <C> szDeviceName[32]; <UL> ulMaxVDs; <L> lRefuse; <C> szExtension[32]; } TConnect;\n"
         "[PARAMETER_END] [DCDDEF_END] VDINSTANCENAME: bench; TRANSITION-ID: 11; JOBID: 0;\n"
         "[BEGIN_SET_PARAMETER] szDeviceName = \"Lifetime\"; ulMaxVDs = 4; [END_SET_PARAMETER];\n";
  std::ofstream(folder + "/extend.mac") << load;
  // The second and the third workspace load the same driver file under
  // names of their own, and open a connection each on a device of its own.
  for (const char* name : {"other", "another"}) {
    const std::string instance = std::string(name) == "other" ? "Mate" : "Third";
    const std::string connection = std::string(name) == "other" ? "mate" : "third";
    std::ofstream(folder + "/" + name + ".mac")
        << "[LOAD_DRIVER] DRIVER: " << FAKE_DRIVER << "; DRIVERINSTANCENAME: " << instance
        << "; DCDFILE: " << MACRO_DCD << "; LANGUAGE: en; DCDVERSION: 1.0.0.0; GDIVERSION: 4.4.0.0;\n"
        << "[GDI_INITIATE] DRIVERINSTANCENAME: " << instance
        << "; [DCDDEF_BEGIN] VD: Control ( 0 ) [NO_PARAMETER] [DCDDEF_END]\n"
           "VDINSTANCENAME: Control; TRANSITION-ID: 0; JOBID: 0; [NO_SET_PARAMETER];\n"
        << "[GDI_INITIATE] DRIVERINSTANCENAME: " << instance
        << "; [DCDDEF_BEGIN] VD: TestModule ( 100 ) [PARAMETER_BEGIN]\n"
           "  <ST> { <C> szDeviceName[32]; <UL> ulMaxVDs; <L> lRefuse; <C> szExtension[32]; } TConnect;\n"
           "[PARAMETER_END] [DCDDEF_END] VDINSTANCENAME: "
        << connection << "; TRANSITION-ID: 0; JOBID: 0;\n[BEGIN_SET_PARAMETER] szDeviceName = \"" << instance
        << "\"; ulMaxVDs = 4; [END_SET_PARAMETER];\n";
  }
  return folder;
}

class LifetimeTableTest : public ::testing::TestWithParam<std::tuple<size_t, size_t>> {};

// Each cell of one row and one column: both callers, both forms, both
// orders.
TEST_P(LifetimeTableTest, TheCallAndTheTeardownAnswerAndLeaveEveryNameFree) {
  const TRow& row = kRows[std::get<0>(GetParam())];
  const TColumn& column = kColumns[std::get<1>(GetParam())];
  gditest::CTempDir folder("gdi_lifetime_");
  const std::string macros = PrepareMacros(folder.Path());
  int ran = 0;
  for (const bool shared : {false, true}) {
  for (ECaller caller : {ECaller::kPlain, ECaller::kCallback, ECaller::kOtherCallback}) {
    for (EForm form : {EForm::kAnswered, EForm::kAccepted}) {
      for (EOrder order : {EOrder::kCallFirst, EOrder::kTeardownFirst}) {
        const TCell cell{&row, caller, &column, form, order, shared};
        const std::string name = cell.Name();
        if (!Matches("GDI_LIFETIME_CELLS", name)) continue;
        if (const char* why = cell.Meaningless()) {
          std::printf("[cell] %s: n/a (%s)\n", name.c_str(), why);
          continue;
        }
        const TOutcome outcome = RunCell(cell, macros);
        ++ran;
        std::printf("[cell] %s: %s\n", name.c_str(), outcome.summary.c_str());
        std::fflush(stdout);
        for (const std::string& problem : outcome.problems) ADD_FAILURE() << name << ": " << problem;
      }
    }
  }
  }
  if (ran == 0) GTEST_SKIP() << "no cell ran";
}

std::string ParamName(const ::testing::TestParamInfo<std::tuple<size_t, size_t>>& info) {
  return std::string(kRows[std::get<0>(info.param)].name) + "_" + kColumns[std::get<1>(info.param)].name;
}

INSTANTIATE_TEST_SUITE_P(Cells, LifetimeTableTest,
                         ::testing::Combine(::testing::Range<size_t>(0, std::size(kRows)),
                                            ::testing::Range<size_t>(0, std::size(kColumns))),
                         ParamName);

}  // namespace
