// What every implementation object shares: the method frame with its
// activation check, the local error record and the console error line, the
// walk of a list iterator, the trace of calls and returns, and the
// coordinator facade's own answers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <functional>
#include <string>
#include <thread>

#include "ApiFrame.h"
#include "COErr.h"
#include "ChildProcess.h"
#include "DCDModule_I.h"
#include "GDIDataBaseType_I.h"
#include "GDIEngine.h"
#include "StructuredValues_I.h"
#include "TestFiles.h"
#include "TolvDbAPI.h"
#include "TraceViewerSim.h"

namespace {

// A marker address that is compared but never dereferenced. It lets a test tell an out pointer
// that was left alone from one that was set to null.
GDIWorkSpace* const kUntouched = reinterpret_cast<GDIWorkSpace*>(static_cast<uintptr_t>(0x77));

// An item with one method in the pattern every API method follows; its
// engine call is the test's.
class CTestItem : public DCDBaseItem_I {
 public:
  int16_t GDICOGetIdentifier(char (*)[256]) override { return 0; }

  // Runs the fixed order of an API method: open the frame, clear the out pointer, check
  // activation, then call the engine. Because clearing comes before the check, a caller of a
  // deactivated object gets null in `out` and not a stale pointer.
  int16_t Query(GDIWorkSpace*& out, GDIERROR* error, const std::function<int16_t(GDIERROR&)>& engine) {
    CMethodFrame frame(this, __LINE__, "CTestItem", "Query");
    out = nullptr;
    if (!frame.IsActive()) {
      return COERR_INVALIDOBJECT;
    }
    // Counted after the activation check, so the counter shows whether a call got as far as the
    // engine step.
    ++m_engineCalls;
    // The engine fills a local record and not the caller's, so `error` may be null, as some tests
    // pass it.
    const int16_t result = CallEngine("Query", error, TLogContext{"vd", "fo", "CO: ", "co"}, nullptr,
                                      [&](GDIERROR& local) { return engine(local); });
    // Zero and positive codes both count as success. With a negative code such as -1008, `out`
    // keeps the null set above.
    if (result >= 0) {
      out = kUntouched;
    }
    return result;
  }

  // A deletion takes the lock exclusively.
  int16_t Remove() {
    CMethodFrame frame(this, __LINE__, "CTestItem", "Remove", CMethodFrame::kExclusive);
    return frame.IsActive() ? 0 : COERR_INVALIDOBJECT;
  }

  int EngineCalls() const { return m_engineCalls; }

 private:
  int m_engineCalls = 0;
};

TEST(MethodFrameTest, DeactivatedObjectAnswersWithoutItsEngineCall) {
  CTestItem item;
  GDIERROR error{};
  error.iCode = 42;  // a record the call must not touch on this path
  GDIWorkSpace* out = kUntouched;
  EXPECT_EQ(item.Query(out, &error, [](GDIERROR&) { return int16_t{0}; }), 0);
  EXPECT_EQ(item.EngineCalls(), 1);
  // The engine lambda leaves its record alone, yet the caller's 42 is gone: an active call
  // overwrites the caller's record even when it succeeds.
  EXPECT_EQ(error.iCode, 0);

  // From here the two outputs differ: `out` is cleared before the activation check and becomes
  // null, while the error record is reached only through the engine call and keeps its 42.
  item.Deactivate();
  EXPECT_FALSE(item.IsActivated());
  error.iCode = 42;
  out = kUntouched;
  EXPECT_EQ(item.Query(out, &error, [](GDIERROR&) { return int16_t{0}; }), COERR_INVALIDOBJECT);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(item.EngineCalls(), 1);
  EXPECT_EQ(error.iCode, 42);
  EXPECT_EQ(item.Remove(), COERR_INVALIDOBJECT);
}

// Two events fix the interleaving. `inside` reports that the query is in its engine call with the
// shared lock held, and `leave` keeps it there until the main thread has made its check.
TEST(MethodFrameTest, ExclusiveMethodWaitsForRunningSharedOnes) {
  CTestItem item;
  CFastEvent inside;
  CFastEvent leave;
  ASSERT_TRUE(inside.Create(nullptr, true, false, nullptr));
  ASSERT_TRUE(leave.Create(nullptr, true, false, nullptr));
  std::thread query([&] {
    GDIWorkSpace* out = nullptr;
    item.Query(out, nullptr, [&](GDIERROR&) {
      inside.Set();
      leave.Wait();
      return int16_t{0};
    });
  });
  ASSERT_TRUE(inside.Wait());
  // Passing false makes the attempt return at once. A waiting attempt would hang the test, since
  // the query ends only after `leave` is set below.
  EXPECT_EQ(item.ObjSave().LockExclusive(false), -1);  // the query still holds it shared
  leave.Set();
  // The query may still be on its way out at this point, so Remove either waits for the shared
  // hold to end or finds it gone. The answer is 0 in both cases.
  EXPECT_EQ(item.Remove(), 0);
  query.join();
}

TEST(MethodFrameTest, EngineTextArrivesCutAndTerminated) {
  CTestItem item;
  GDIERROR error;
  // Filling the record with a nonzero byte makes sure that the terminator checked below was
  // written by the call and was not there from the start.
  std::memset(&error, 'y', sizeof error);
  GDIWorkSpace* out = nullptr;
  gditest::COutputCapture capture(STDOUT_FILENO);
  // The engine's record carries a text longer than the field, unterminated.
  const int16_t result = item.Query(out, &error, [](GDIERROR& local) {
    const std::string text(2000, 'x');
    // Copies exactly as many bytes as the field holds out of 2000, so the engine's text has no
    // terminator within the field.
    std::memcpy(local.szText, text.data(), sizeof local.szText);
    local.Returncode = -3;
    local.iQual = 1;
    local.iGrade = 2;
    local.iCode = 3;
    return COCODE_DRIVER_ERROR;
  });
  // The capture ends before the checks, so that messages of failed expectations, which also go to
  // standard output, do not end up in it.
  const std::string printed = capture.Finish();
  EXPECT_EQ(result, COCODE_DRIVER_ERROR);
  EXPECT_EQ(error.Returncode, -3);
  EXPECT_EQ(error.iQual, 1);
  EXPECT_EQ(error.iGrade, 2);
  EXPECT_EQ(error.iCode, 3);
  // The caller gets 1023 characters with the terminator at index 1023. The console line below
  // carries the same shortened text.
  EXPECT_EQ(std::string(error.szText), std::string(1023, 'x'));
  EXPECT_EQ(error.szText[1023], '\0');
  EXPECT_EQ(printed, ">> Error: <-1008>  <Query>  GDI-RC: <-3>  Qual: <1>  Grade: <2>  Code: <3> / <" +
                         std::string(1023, 'x') + ">\n");
}

TEST(MethodFrameTest, ErrorLineOnlyForFailuresAndErrorRecords) {
  struct TCase {
    int16_t result;
    GDIERROR record;
    const char* printed;
  };
  // A line is printed for a negative result, a negative Returncode or a set iQual. Result 0 with
  // iQual 1 prints, and so does result 0 with Returncode -32739. Grade 5 and code 6 with iQual 0
  // print nothing, and neither does the positive result 1.
  const TCase cases[] = {
      {0, {0, 1, 2, 3, "t"}, ">> Error: <0>  <M>  GDI-RC: <0>  Qual: <1>  Grade: <2>  Code: <3> / <t>\n"},
      {1, {0, 0, 0, 0, ""}, ""},
      {0, {0, 0, 5, 6, "warning only"}, ""},
      {-1021,
       {0, 0, 0, 0, ""},
       ">> Error: <-1021>  <M>  GDI-RC: <0>  Qual: <0>  Grade: <0>  Code: <0> / <>\n"},
      {0,
       {-32739, 0, 0, 0, "mem"},
       ">> Error: <0>  <M>  GDI-RC: <-32739>  Qual: <0>  Grade: <0>  Code: <0> / <mem>\n"},
  };
  for (const TCase& c : cases) {
    gditest::COutputCapture capture(STDOUT_FILENO);
    PrintGDIError("M", c.result, &c.record);
    EXPECT_EQ(capture.Finish(), c.printed) << c.result;
  }
}

// The result picks the outcome: 0 prints the first format, 1 prints the second, and a negative
// code prints neither, deletes the new object and sets both pointers to null.
TEST(MethodFrameTest, CreationKeepsOrDeletesTheNewObject) {
  struct TCase {
    int16_t result;
    bool kept;
    const char* printed;
  };
  const TCase cases[] = {
      {0, true, "# DeviceConnection <bench> successfully created.\n"},
      {1, true, "# Request of [GDICOCreateDeviceConnection] <bench> successfully.\n"},
      {-1008, false, ""},
  };
  for (const TCase& c : cases) {
    DCDModule_I* created = new DCDModule_I(nullptr, nullptr);
    // Both pointers start out non-null, so a null seen after the call was put there by
    // FinishCreation.
    DCDModule* out = created->GetFacade();
    gditest::COutputCapture capture(STDOUT_FILENO);
    EXPECT_EQ(FinishCreation(c.result, created, out, "# DeviceConnection <%s> successfully created.\n",
                             "# Request of [GDICOCreateDeviceConnection] <%s> successfully.\n", "bench"),
              c.result);
    EXPECT_EQ(capture.Finish(), c.printed);
    EXPECT_EQ(created != nullptr, c.kept);
    EXPECT_EQ(out != nullptr, c.kept);
    // Frees the object in the two kept cases. After the failure `created` is null and the delete
    // does nothing.
    delete created;
  }
}

// ------------------------------------------------------------ list walk

class ListWalkTest : public ::testing::Test {
 protected:
  ListWalkTest() : m_list(1, 1) {}
  // The list stores plain pointers, so the fixture has to free the modules itself. Iterators local
  // to a test body are already gone when this runs.
  ~ListWalkTest() override {
    for (DCDModule_I* module : m_modules) delete module;
  }
  // Returns the facade and not the implementation object, because facades are what the iterators
  // hand out and what the tests compare.
  DCDModule* AddModule() {
    m_modules.push_back(new DCDModule_I(nullptr, nullptr));
    EXPECT_EQ(m_list.Add(m_modules.back()), 0);
    return m_modules.back()->GetFacade();
  }

  SharedMemory<DCDModule_I*> m_list;
  std::vector<DCDModule_I*> m_modules;
};

// Unlike Query above, the walk does not clear its out pointer: at the end of the iteration the
// caller's old value stays, so only the return code tells whether an item was delivered.
TEST_F(ListWalkTest, EmptyListEndsAtOnceAndLeavesTheOutPointer) {
  DCDModuleIterator_I iterator(&m_list);
  DCDModuleIterator* facade = iterator.GetFacade();
  DCDModule* out = reinterpret_cast<DCDModule*>(kUntouched);
  EXPECT_EQ(facade->GDICOGetFirstItem(out), COCODE_END_OF_ITERATION);
  EXPECT_EQ(out, reinterpret_cast<DCDModule*>(kUntouched));
  EXPECT_EQ(facade->GDICOGetNextItem(out), COCODE_END_OF_ITERATION);
}

TEST_F(ListWalkTest, WalkStaysAtItsEndAndRestartsWithTheCurrentSize) {
  DCDModule* first = AddModule();
  DCDModule* second = AddModule();
  DCDModuleIterator_I iterator(&m_list);
  DCDModuleIterator* facade = iterator.GetFacade();
  DCDModule* out = nullptr;
  ASSERT_EQ(facade->GDICOGetFirstItem(out), 0);
  EXPECT_EQ(out, first);
  ASSERT_EQ(facade->GDICOGetNextItem(out), 0);
  EXPECT_EQ(out, second);
  // Repeated calls at the end must not move the position on. Otherwise a later, longer list could
  // be entered at the wrong place.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(facade->GDICOGetNextItem(out), COCODE_END_OF_ITERATION);
  }
  DCDModule* third = AddModule();
  EXPECT_EQ(facade->GDICOGetNextItem(out), COCODE_END_OF_ITERATION);  // still the old count
  // GetFirst goes back to the start and takes the list's size anew. The count goes from 2 to 3, so
  // the third module is now reached before the end code.
  ASSERT_EQ(facade->GDICOGetFirstItem(out), 0);
  EXPECT_EQ(out, first);
  ASSERT_EQ(facade->GDICOGetNextItem(out), 0);
  ASSERT_EQ(facade->GDICOGetNextItem(out), 0);
  EXPECT_EQ(out, third);
  EXPECT_EQ(facade->GDICOGetNextItem(out), COCODE_END_OF_ITERATION);
}

TEST_F(ListWalkTest, NextWithoutFirstUsesTheCountOfConstruction) {
  AddModule();
  DCDModule* second = AddModule();
  DCDModuleIterator_I iterator(&m_list);
  AddModule();  // not seen: the count was taken at construction
  DCDModule* out = nullptr;
  // A new iterator stands on index 0 and Next moves before it reads, so the first item delivered
  // is the one at index 1. The count of 2 then ends the walk, although the list holds three
  // modules.
  ASSERT_EQ(iterator.GetFacade()->GDICOGetNextItem(out), 0);
  EXPECT_EQ(out, second);
  EXPECT_EQ(iterator.GetFacade()->GDICOGetNextItem(out), COCODE_END_OF_ITERATION);
}

TEST_F(ListWalkTest, DeactivatedIteratorAnswersInvalidObject) {
  // With a module in the list, the answer below cannot be confused with the end of an empty walk.
  AddModule();
  DCDModuleIterator_I iterator(&m_list);
  iterator.Deactivate();
  DCDModule* out = nullptr;
  EXPECT_EQ(iterator.GetFacade()->GDICOGetFirstItem(out), COERR_INVALIDOBJECT);
  EXPECT_EQ(iterator.GetFacade()->GDICOGetNextItem(out), COERR_INVALIDOBJECT);
  EXPECT_EQ(out, nullptr);
}

// ------------------------------------------------------------ values

TEST(ValueFacadeTest, EachClassNamesItsTypeAndKnowsItsFacade) {
  struct TCase {
    GDIDataBaseType_I* value;
    GDIDATATYPE type;
  };
  // Pairs each value class with the type code its facade must report. Note that the UChar class
  // reports gdidt_Octet.
  const TCase cases[] = {
      {new GDIDataShort_I, gdidt_Short},
      {new GDIDataUShort_I, gdidt_UShort},
      {new GDIDataLong_I, gdidt_Long},
      {new GDIDataULong_I, gdidt_ULong},
      {new GDIDataFloat_I, gdidt_Float},
      {new GDIDataDouble_I, gdidt_Double},
      {new GDIDataChar_I, gdidt_Char},
      {new GDIDataUChar_I, gdidt_Octet},
      {new GDIDataBoolean_I, gdidt_Boolean},
      {new GDIDataEnum_I, gdidt_Enum},
      {new GDIDataDevFuncReference_I, gdidt_DevFuncRef},
      {new GDIDataStructure_I, gdidt_Struct},
      {new GDIDataUnion_I, gdidt_Union},
      {new GDIDataSequence_I, gdidt_Sequence},
      {new GDIDataArray_I, gdidt_Array},
  };
  for (const TCase& c : cases) {
    GDIDataBaseType* facade = c.value->GetFacade();
    // Facade and implementation must point at each other. The base item pointer is null, since a
    // value is not a DCDBaseItem_I object.
    EXPECT_EQ(c.value->GetFacadePtr(), facade);
    EXPECT_EQ(facade->GetDataBaseTypePtr(), c.value);
    EXPECT_EQ(facade->GetDCDBaseItemPtr(), nullptr);
    EXPECT_EQ(facade->GDIDATAGetType(), c.type);
    EXPECT_EQ(facade->GDIDATAGetOrdValue(), 1u);
    EXPECT_EQ(facade->GDIDATAGetInstanceVersion(), div_InitData);
    // A copy forwards to the same implementation object.
    GDIDataBaseType copy(*facade);
    EXPECT_EQ(copy.GDIDATAGetType(), c.type);
    // Neither the facade nor the copy may be used for calls after this, as both forward to the
    // object deleted here.
    delete c.value;
  }
}

// ------------------------------------------------------------ coordinator

TEST(CoordinatorFacadeTest, AnswersItsVersionAndTheAdapterVersions) {
  GDICoordinator coordinator;
  uint16_t v[4] = {};
  coordinator.GDICOGetVersion(&v[0], &v[1], &v[2], &v[3]);
  EXPECT_EQ(std::vector<uint16_t>(v, v + 4), (std::vector<uint16_t>{1, 5, 9, 0}));
  // A part passed as null is left out; the others are still written.
  const uint16_t kVersion[4] = {1, 5, 9, 0};
  // Rounds 0 to 3 pass null for one part each, and round 4 passes null for all of them. Round 1,
  // for example, must leave 1, 7, 9, 0 in `parts`.
  for (int left = 0; left <= 4; ++left) {
    // No part of the version is 7, so a remaining 7 proves that the slot was not written.
    uint16_t parts[4] = {7, 7, 7, 7};
    uint16_t* targets[4] = {&parts[0], &parts[1], &parts[2], &parts[3]};
    if (left < 4) {
      targets[left] = nullptr;
    } else {
      std::fill(std::begin(targets), std::end(targets), nullptr);
    }
    coordinator.GDICOGetVersion(targets[0], targets[1], targets[2], targets[3]);
    for (int i = 0; i < 4; ++i) {
      const uint16_t expected = left == 4 || i == left ? 7 : kVersion[i];
      EXPECT_EQ(parts[i], expected) << "part " << i << " with part " << left << " null (4: all)";
    }
  }

  GDIWorkSpaceIterator* iterator = nullptr;
  ASSERT_EQ(coordinator.GDICOGetGDIWorkSpaceIterator(iterator), 0);
  GDIWorkSpaceIterator* again = nullptr;
  ASSERT_EQ(coordinator.GDICOGetGDIWorkSpaceIterator(again), 0);
  // Both requests give the same iterator, so callers share its position and must not delete it.
  EXPECT_EQ(iterator, again);
  GDIWorkSpace* workSpace = kUntouched;
  EXPECT_EQ(iterator->GDICOGetFirstWorkSpace(workSpace), COCODE_END_OF_ITERATION);
  EXPECT_EQ(workSpace, kUntouched);

  GDIENGINE engine;
  uint16_t expected[4] = {};
  // The engine is asked directly for the expected numbers, so the test stays valid when the
  // adapter's version changes.
  ASSERT_EQ(engine.GetPAVersion(&expected[0], &expected[1], &expected[2], &expected[3]), 0);
  ASSERT_EQ(coordinator.GDICOGetPAVersion(&v[0], &v[1], &v[2], &v[3]), 0);
  EXPECT_EQ(std::vector<uint16_t>(v, v + 4), std::vector<uint16_t>(expected, expected + 4));
  EXPECT_EQ(coordinator.GDICOGetPAExtVersion("no_such_extension.dll", &v[0], &v[1], &v[2], &v[3]),
            COCODE_EXTENSION_VERSION);
}

TEST(CoordinatorFacadeTest, MonitorStartsAndStopsTheCoordinatorLog) {
  gditest::CTempDir dir("gdi_api_");
  GDICoordinator coordinator;
  coordinator.GDICOStartMonitor(dir.File("monitor.log").c_str());
  coordinator.GDICOStartMonitor(dir.File("other.log").c_str());
  // Starts are counted, so a second start needs a second stop. The counter is global to the
  // process, and the exact values here require that no earlier start is still open.
  EXPECT_EQ(g_MonitorLog.GetStartCount(), 2);
  coordinator.GDICOStopMonitor();
  EXPECT_EQ(g_MonitorLog.GetStartCount(), 1);
  coordinator.GDICOStopMonitor();
  EXPECT_EQ(g_MonitorLog.GetStartCount(), 0);
  EXPECT_FALSE(gditest::ReadFile(dir.File("monitor.log")).empty());
}

// ------------------------------------------------------------ trace

// A child process connects to a viewer when it loads (its socket setting
// names the viewer); the viewer halts it after each module registration,
// sets the call mask of "TOLV22OBJ_I" and lets it go, and the child then
// runs one method.
TEST(ApiTraceTest, MethodSendsCallAndReturnUnderTheApiModule) {
  // The same test body runs in both processes. The child takes this branch and returns, which
  // keeps it from starting a child of its own.
  if (gditest::IsChild()) {
    ASSERT_TRUE(TraceCallsOn(g_TraceModuleTOLV22OBJ_I));
    CTestItem item;
    GDIWorkSpace* out = nullptr;
    EXPECT_EQ(item.Query(out, nullptr, [](GDIERROR&) { return int16_t{0}; }), 0);
    return;
  }
  gditest::CTempDir dir("gdi_api_");
  const std::string path = dir.File("ksvTrace");
  // The viewer has to be listening before the child is started, because the child connects while
  // it loads.
  TraceViewerSim viewer(path, false);
  ASSERT_TRUE(viewer.IsListening());
  int childResult = -1;
  // Running the child blocks until it ends, so it gets its own thread while this one plays the
  // viewer. `childResult` is read only after the join.
  std::thread child([&] { childResult = gditest::RunThisTestInChild({"GDI_TRACE_SOCKET=" + path}); });
  // On a failed step the viewer lets the child go, so that it ends.
  struct CChildEnd {
    TraceViewerSim& viewer;
    std::thread& child;
    // A failed ASSERT returns from the test, and destroying a thread that is still joinable would
    // terminate the process. Being declared last, this guard is destroyed first, while the viewer
    // and the thread still exist.
    ~CChildEnd() {
      if (child.joinable()) {
        viewer.Disconnect();
        child.join();
      }
    }
  } childEnd{viewer, child};

  ASSERT_TRUE(viewer.WaitForType(CTraceClient::kHello));
  // The halt mode must be set before the child resumes, or it could run past its registrations
  // before a mask is in place.
  ASSERT_TRUE(viewer.SetMode(CTraceClient::kModeHaltAfterRegistration));
  ASSERT_TRUE(viewer.Resume());
  // Every module the child registers halts it; only the API module's mask
  // is set before it goes on.
  uint64_t moduleId = 0;
  // Each round waits for one more registration than the last and ends once the wanted module's id
  // is known.
  for (size_t registered = 1; moduleId == 0; ++registered) {
    ASSERT_TRUE(viewer.WaitForType(CTraceClient::kRegistration, registered));
    size_t seen = 0;
    for (const auto& record : viewer.Records()) {
      // `seen` grows only on registration records, so other record types in between do not shift
      // the count.
      if (record.type == CTraceClient::kRegistration && ++seen == registered) {
        const auto registration = TraceViewerSim::DecodeRegistration(record);
        if (registration.name == "TOLV22OBJ_I") {
          moduleId = registration.moduleId;
          // Sent while the child is halted, so the mask is in force before the child calls Query.
          // Mode 0 then ends the halting, and later registrations need no further Resume.
          ASSERT_TRUE(viewer.SetMask(moduleId, TRACE_MASK_CALLS));
          ASSERT_TRUE(viewer.SetMode(0));
        }
        break;
      }
    }
    ASSERT_TRUE(viewer.Resume());
  }
  child.join();
  EXPECT_EQ(childResult, 0);

  // Looks for a message that matches in module, method and kind and whose text begins with `text`.
  // What follows that prefix is left open.
  auto sent = [&](const char* method, uint16_t kind, const char* text) {
    return viewer.WaitUntil(
        [&](const std::vector<TraceViewerSim::Record>& records) {
          for (const auto& record : records) {
            if (record.type != CTraceClient::kMessage) continue;
            const auto message = TraceViewerSim::DecodeMessage(record);
            if (message.moduleId == moduleId && message.functionName == method && message.kind == kind &&
                message.text.find(text) == 0) {
              return true;
            }
          }
          return false;
        },
        5000);
  };
  EXPECT_TRUE(sent("Query", TRACE_KIND_CALL, "-> Function Call"));
  EXPECT_TRUE(sent("Query", TRACE_KIND_RETURN, "<- Return"));
  // The child's code calls only Query itself, so this record comes from the activation check made
  // within it.
  EXPECT_TRUE(sent("IsActivated", TRACE_KIND_CALL, "-> Function Call"));
}

}  // namespace
