// An application's whole road through the coordinator library, with nothing
// but libTOLV22EngineAll.so linked and the public headers included: a
// coordinator and a workspace with recording callbacks, the test driver
// loaded, a connection of the test module made from its connecting data, a
// device function whose value is written and read back, read asynchronously
// and completed through completeCO, and whose run is executed, the driver
// unloaded; a second workspace prepared by a macro file (its connection
// working, its device function with the macro's objects, the modules);
// and the coordinator deleted with the driver loaded again. Afterwards the
// platform adapter (loaded with the library) holds none of the handles the
// driver took. Runs on the reference test driver and on the 4.3 one, whose
// macros the build copies beside the program.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TolvDbAPI.h"
#include "TolvGDIObjAPI.h"

namespace {

// The adapter's count of what it holds for its callers; the record mirrors
// the adapter's test interface, reached through the loaded library.
struct TLiveHandles {
  uint32_t timers;
  uint32_t semaphores;
  uint32_t mutexes;
  uint32_t debugChannels;
  uint32_t interfaces;
  uint32_t connections;
  bool operator==(const TLiveHandles&) const = default;
};

TLiveHandles LiveHandles() {
  using TQuery = int16_t (*)(TLiveHandles*);
  auto query = reinterpret_cast<TQuery>(dlsym(RTLD_DEFAULT, "pa_testLiveHandles"));
  TLiveHandles handles{};
  EXPECT_NE(query, nullptr) << "the platform adapter is not loaded with the library";
  if (query != nullptr) {
    EXPECT_EQ(query(&handles), 0);
  }
  return handles;
}

std::ostream& operator<<(std::ostream& out, const TLiveHandles& h) {
  return out << "timers " << h.timers << ", semaphores " << h.semaphores << ", mutexes " << h.mutexes
             << ", debug channels " << h.debugChannels << ", interfaces " << h.interfaces << ", connections "
             << h.connections;
}

// What the workspace's callbacks were called with.
struct TRecorder {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> calls;
  void Add(std::string call) {
    {
      std::lock_guard<std::mutex> guard(lock);
      calls.push_back(std::move(call));
    }
    changed.notify_all();
  }
  // Waits for the call; the bound only keeps a lost report from hanging.
  bool WaitFor(const std::string& call) {
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, std::chrono::minutes(1), [&] {
      return std::find(calls.begin(), calls.end(), call) != calls.end();
    });
  }
};
TRecorder g_recorder;

void OnCompleteCO(GDIComObject*, GDIERROR error) {
  g_recorder.Add("completeCO " + std::to_string(error.Returncode));
}
void OnCompleteOP(GDIOperation*, GDIERROR error) {
  g_recorder.Add("completeOP " + std::to_string(error.Returncode));
}
void OnInfoReport(GDIComObject*, GDIDataBaseType*) {
  g_recorder.Add("informationReport");
}
void OnException(GDIWorkSpace*, int16_t code) {
  g_recorder.Add("exception " + std::to_string(code));
}
void OnAccept(GDIComObject*, GDIDataBaseType*) {
  g_recorder.Add("accept");
}
void OnInitiate(GDIWorkSpace*, GDIERROR error) {
  g_recorder.Add("initiate " + std::to_string(error.Returncode));
}
void OnCreateFO(GDIWorkSpace*, GDIERROR error) {
  g_recorder.Add("createFO " + std::to_string(error.Returncode));
}
void OnCreateCO(GDIWorkSpace*, GDIERROR error) {
  g_recorder.Add("createCO " + std::to_string(error.Returncode));
}

GDIWorkSpace* NewWorkSpace(GDICoordinator& coordinator) {
  GDIWorkSpace* workSpace = nullptr;
  EXPECT_EQ(coordinator.GDICOCreateGDIWorkSpace(workSpace, OnCompleteCO, OnCompleteOP, OnInfoReport, OnException,
                                                OnAccept, OnInitiate, OnCreateFO, OnCreateCO, 30000),
            0);
  return workSpace;
}

// The names of what an iterator walks over, each as the query gives it.
template <class TItem, class TIterator, class TName>
std::vector<std::string> Names(TIterator* iterator, TName name) {
  std::vector<std::string> names;
  TItem* item = nullptr;
  for (int16_t r = iterator != nullptr ? iterator->GDICOGetFirstItem(item) : -1; r == 0;
       r = iterator->GDICOGetNextItem(item)) {
    names.push_back(name(item));
  }
  return names;
}

template <class TItem>
std::string InstanceName(TItem* item) {
  char name[512] = {};
  EXPECT_EQ(item->GDICOGetInstanceName(&name), 0);
  return name;
}

std::string Identifier(DCDBaseItem* item) {
  char identifier[256] = {};
  EXPECT_EQ(item->GDICOGetIdentifier(&identifier), 0);
  return identifier;
}

DCDModule* Module(GDIWorkSpace* workSpace, const std::string& name) {
  DCDModuleIterator* modules = nullptr;
  EXPECT_EQ(workSpace->GDICOGetDCDModuleIterator(modules), 0);
  DCDModule* module = nullptr;
  for (int16_t r = modules != nullptr ? modules->GDICOGetFirstItem(module) : -1; r == 0;
       r = modules->GDICOGetNextItem(module)) {
    if (Identifier(module) == name) {
      return module;
    }
  }
  return nullptr;
}

struct TDriverCase {
  const char* what;
  std::string dcd;
  const char* driver;
  const char* driverName;
  const char* macro;  // prepares a workspace on the driver
  bool connectingData;  // the DCD gives the test module create parameters
  // What an asynchronous read that the driver continues answers: 1, and
  // the completion follows through completeCO; the 4.3 driver finishes it
  // at once (0).
  int16_t asyncRead;
};

void PrintTo(const TDriverCase& c, std::ostream* out) {
  *out << c.what;
}

class EndToEndTest : public ::testing::TestWithParam<TDriverCase> {};

TEST_P(EndToEndTest, LoadPrepareAndDeleteLeaveNothingOpen) {
  const TDriverCase& c = GetParam();
  const TLiveHandles before = LiveHandles();
  {
    GDICoordinator coordinator;
    GDIWorkSpace* workSpace = NewWorkSpace(coordinator);
    ASSERT_NE(workSpace, nullptr);
    GDIERROR error{};
    ASSERT_EQ(workSpace->GDICOLoadDriver(c.dcd.c_str(), c.driver, "en_US", &error, 1), 0) << error.szText;
    GDIIDENT ident{};
    ASSERT_EQ(workSpace->GDICODriverIdentify(&ident, &error), 0);
    EXPECT_STREQ(ident.DriverName, c.driverName);

    DCDModule* module = Module(workSpace, "TestModule");
    ASSERT_NE(module, nullptr);
    GDIDataBaseType* data = nullptr;
    if (c.connectingData) {
      ASSERT_EQ(module->GDICOGetConnectingData(data), 0);
      ASSERT_NE(data, nullptr);
      GDIDataBaseType* deviceName = nullptr;
      ASSERT_EQ(static_cast<GDIDataStructure*>(data)->GDIDATAGetSubvalueByName("szDeviceName", deviceName), 0);
      unsigned char name[32] = "EndToEnd";
      ASSERT_EQ(deviceName->GDIDATASetValue(name), 0);
    }
    GDIDeviceConnection* connection = nullptr;
    ASSERT_EQ(module->GDICOCreateDeviceConnection(gdictSYNC, "Tester", data, connection, &error), 0)
        << error.szText;
    ASSERT_NE(connection, nullptr);
    char instanceName[512] = {};
    ASSERT_EQ(connection->GDICOGetInstanceName(&instanceName), 0);
    EXPECT_STREQ(instanceName, "Tester");
    GDIDeviceConnectionIterator* connections = nullptr;
    ASSERT_EQ(workSpace->GDICOGetDeviceConnectionIterator(connections), 0);
    GDIDeviceConnection* walked = nullptr;
    ASSERT_EQ(connections->GDICOGetFirstItem(walked), 0);
    EXPECT_EQ(walked, connection);
    EXPECT_NE(LiveHandles(), before) << "the loaded driver and its connection hold adapter handles";

    // A device function: the value written and read back, read once more
    // asynchronously (the driver's script continues the job later) and
    // completed through completeCO, and run executed.
    GDIDeviceFunction* function = nullptr;
    ASSERT_EQ(connection->GDICOCreateDeviceFunction("TestFunction", "Func", nullptr, gdictSYNC, function, &error), 0)
        << error.szText;
    GDIComObject* value = nullptr;
    ASSERT_EQ(function->GDICOCreateComObject("value", "Value", gdictSYNC, value, &error), 0) << error.szText;
    GDIDataBaseType* input = nullptr;
    GDIDataBaseType* output = nullptr;
    ASSERT_EQ(value->GDICOGetInputParameterData(input), 0);
    ASSERT_EQ(value->GDICOGetOutputParameterData(output), 0);
    ASSERT_EQ(static_cast<GDIDataLong*>(input)->GDIDATASetLongValue(42), 0);
    ASSERT_EQ(value->GDICOWrite(gdictSYNC, &error), 0) << error.szText;
    ASSERT_EQ(static_cast<GDIDataLong*>(output)->GDIDATASetLongValue(0), 0);
    ASSERT_EQ(value->GDICORead(gdictSYNC, &error), 0) << error.szText;
    EXPECT_EQ(static_cast<GDIDataLong*>(output)->GDIDATAGetLongValue(), 42);

    GDIComObject* script = nullptr;
    ASSERT_EQ(function->GDICOCreateComObject("script", "Script", gdictSYNC, script, &error), 0) << error.szText;
    GDIDataBaseType* scriptData = nullptr;
    ASSERT_EQ(script->GDICOGetInputParameterData(scriptData), 0);
    struct {
      char key[40];
      int32_t count;
      int32_t actions[8];
      int32_t calls;
    } continued{};
    std::strncpy(continued.key, "value.ReadRun", sizeof continued.key - 1);
    continued.count = 1;
    continued.actions[0] = 2;  // the test driver continues the job on a timer
    ASSERT_EQ(scriptData->GDIDATASetValue(reinterpret_cast<unsigned char*>(&continued)), 0);
    ASSERT_EQ(script->GDICOWrite(gdictSYNC, &error), 0) << error.szText;
    ASSERT_EQ(connection->GDICOCheckVDPreparation(gdictSYNC, &error), 0) << error.szText;
    {
      std::lock_guard<std::mutex> guard(g_recorder.lock);
      g_recorder.calls.clear();
    }
    ASSERT_EQ(value->GDICORead(gdictASYNC, &error), c.asyncRead) << error.szText;
    if (c.asyncRead == 1) {
      EXPECT_TRUE(g_recorder.WaitFor("completeCO 0"));
    }
    EXPECT_EQ(static_cast<GDIDataLong*>(output)->GDIDATAGetLongValue(), 42);

    GDIOperation* run = nullptr;
    ASSERT_EQ(function->GDICOCreateOperation("run", "Run", run, &error), 0) << error.szText;
    GDIDataBaseType* runs = nullptr;
    ASSERT_EQ(run->GDICOGetOutputParameterData(runs), 0);
    ASSERT_EQ(run->GDICOExecute(gdictSYNC, &error), 0) << error.szText;
    EXPECT_EQ(static_cast<GDIDataLong*>(runs)->GDIDATAGetLongValue(), 1);

    ASSERT_EQ(workSpace->GDICOUnloadDriver(), 0);
    char identifier[256] = {};
    EXPECT_EQ(workSpace->GDICOGetIdentifier(&identifier), -1022) << "no driver after the unload";
    EXPECT_EQ(LiveHandles(), before);

    // A second workspace prepared by the macro: the test module's
    // connection left working, its device function with the script and
    // the run the macro made and used (bound to the macro's objects: the
    // run executed here counts on), and the modules of the DCD.
    GDIWorkSpace* prepared = NewWorkSpace(coordinator);
    ASSERT_NE(prepared, nullptr);
    ASSERT_EQ(prepared->GDICOPrepareInstances(c.macro, &error, 1), 0);
    ASSERT_EQ(prepared->GDICODriverIdentify(&ident, &error), 0);
    EXPECT_STREQ(ident.DriverName, c.driverName);
    GDIDeviceConnectionIterator* preparedConnections = nullptr;
    ASSERT_EQ(prepared->GDICOGetDeviceConnectionIterator(preparedConnections), 0);
    EXPECT_EQ(Names<GDIDeviceConnection>(preparedConnections, InstanceName<GDIDeviceConnection>),
              std::vector<std::string>{"Tester"});
    GDIDeviceConnection* tester = nullptr;
    ASSERT_EQ(preparedConnections->GDICOGetFirstItem(tester), 0);
    GDISTAT status{};
    ASSERT_EQ(tester->GDICOVDStatus(&status, &error), 0) << error.szText;
    EXPECT_EQ(status.iPhase, 4) << "working";
    DCDModuleIterator* modules = nullptr;
    ASSERT_EQ(prepared->GDICOGetDCDModuleIterator(modules), 0);
    EXPECT_EQ(Names<DCDModule>(modules, Identifier), (std::vector<std::string>{"Control", "TestModule"}));
    GDIDevFuncIterator* functions = nullptr;
    ASSERT_EQ(prepared->GDICOGetDevFuncIterator(functions), 0);
    EXPECT_EQ(Names<GDIDeviceFunction>(functions, InstanceName<GDIDeviceFunction>), std::vector<std::string>{"Func"});
    GDIDeviceFunction* func = nullptr;
    ASSERT_EQ(prepared->GDICOGetDevFuncByName("Func", func), 0);
    EXPECT_EQ(func->GetParentObj(), tester);
    GDIComObjectIterator* comObjects = nullptr;
    ASSERT_EQ(func->GDICOGetComObjectIterator(comObjects), 0);
    EXPECT_EQ(Names<GDIComObject>(comObjects, InstanceName<GDIComObject>), std::vector<std::string>{"Script"});
    GDIOperationIterator* operations = nullptr;
    ASSERT_EQ(func->GDICOGetOperationIterator(operations), 0);
    EXPECT_EQ(Names<GDIOperation>(operations, InstanceName<GDIOperation>), std::vector<std::string>{"Run"});
    GDIOperation* macroRun = nullptr;
    ASSERT_EQ(func->GDICOGetOperationByName("Run", macroRun), 0);
    GDIDataBaseType* macroRuns = nullptr;
    ASSERT_EQ(macroRun->GDICOGetOutputParameterData(macroRuns), 0);
    const int32_t runsByMacro = static_cast<GDIDataLong*>(macroRuns)->GDIDATAGetLongValue();
    EXPECT_GE(runsByMacro, 1);
    ASSERT_EQ(macroRun->GDICOExecute(gdictSYNC, &error), 0) << error.szText;
    EXPECT_EQ(static_cast<GDIDataLong*>(macroRuns)->GDIDATAGetLongValue(), runsByMacro + 1);
    ASSERT_EQ(coordinator.GDICODeleteGDIWorkSpace(prepared), 0);
    EXPECT_EQ(LiveHandles(), before);

    // Loaded again with a connection and left so: deleting the coordinator
    // unloads it.
    ASSERT_EQ(workSpace->GDICOLoadDriver(c.dcd.c_str(), c.driver, "en_US", &error, 1), 0) << error.szText;
    GDIDeviceConnection* again = nullptr;
    ASSERT_EQ(Module(workSpace, "TestModule")->GDICOCreateDeviceConnection(gdictSYNC, "Again", nullptr, again, &error),
              0)
        << error.szText;
    EXPECT_NE(NewWorkSpace(coordinator), nullptr);
  }
  EXPECT_EQ(LiveHandles(), before);
  std::lock_guard<std::mutex> guard(g_recorder.lock);
  for (const std::string& call : g_recorder.calls) {
    EXPECT_EQ(call.rfind("exception", 0), std::string::npos) << call;
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, EndToEndTest,
                         ::testing::Values(TDriverCase{"Reference", std::string(API_FIXTURES) + "/testdriver.dcd",
                                                       TEST_DRIVER_A, "GdiTestDriverA", "prep.mac", true, 1},
                                           TDriverCase{"Version43", std::string(DCD_FIXTURES) + "/testdriver43.dcd",
                                                       TEST_DRIVER_43, "GdiTestDriver43", "prep43.mac", false, 0}),
                         [](const ::testing::TestParamInfo<TDriverCase>& info) { return info.param.what; });

}  // namespace
