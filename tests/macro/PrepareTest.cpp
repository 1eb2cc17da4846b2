// Workspaces prepared and extended by macro files through the public
// classes, on the test driver loaded from the test program's folder: the
// API objects the refresh gives the macro's engine objects (beside those
// there before an extension), the connections it leaves working, the
// modules, the macro alignment an extension keeps, and what a failure
// leaves (nothing) or keeps (the extended workspace).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "COErr.h"
#include "DriverGates.h"
#include "EngineTestPoint.h"
#include "EnvVarScope.h"
#include "FakeDriverControl.h"
#include "GDIDevFuncMember.h"
#include "GDIDeviceFunction.h"
#include "GDIDriver.h"
#include "GDIEngine.h"
#include "GDIWorkSpace_I.h"
#include "MacroTexts.h"
#include "OutputCapture.h"
#include "TestFiles.h"
#include "TestPointSeen.h"
#include "TestScript.h"
#include "TolvDbAPI.h"
#include "TolvGDIObjAPI.h"
#include "VDConnection.h"

namespace {

using namespace macrotexts;

// The test driver's status phase of a working virtual device.
constexpr int16_t kWorkingPhase = 4;

std::string TextOf(const STRING& text) {
  return text.AsCharPtr() != nullptr ? text.AsCharPtr() : "";
}

// A name as the item's query gives it; "<none>" when it gives none.
template <size_t N, class TItem, class TQuery>
std::string NameBy(TItem* item, TQuery query) {
  char name[N] = {};
  if (item == nullptr || (item->*query)(&name) != 0) {
    return "<none>";
  }
  return name;
}

template <class TItem>
std::string IdentifierOf(TItem* item) {
  return NameBy<256>(item, &TItem::GDICOGetIdentifier);
}

template <class TItem>
std::string InstanceName(TItem* item) {
  return NameBy<512>(item, &TItem::GDICOGetInstanceName);
}

// The names of what an iterator walks over, by identifier or as the query
// gives them.
template <class TIterator, class TItem>
std::vector<std::string> Walk(TIterator* iterator, std::string (*name)(TItem*) = IdentifierOf<TItem>) {
  std::vector<std::string> names;
  TItem* item = nullptr;
  for (int16_t r = iterator->GDICOGetFirstItem(item); r == 0; r = iterator->GDICOGetNextItem(item)) {
    names.push_back(name(item));
  }
  return names;
}

class PrepareTest : public ::testing::Test {
 protected:
  void TearDown() override {
    m_coordinator.reset();
    for (const std::string& file : m_files) {
      std::remove(file.c_str());
    }
  }

  std::string File(const std::string& text) {
    static std::atomic<int> counter{0};
    const std::string path = ::testing::TempDir() + "/prepare_" + std::to_string(getpid()) + "_" +
                             std::to_string(counter.fetch_add(1)) + ".mac";
    std::ofstream(path) << text;
    m_files.push_back(path);
    return path;
  }

  GDIWorkSpace* NewWorkSpace() {
    GDIWorkSpace* workSpace = nullptr;
    EXPECT_EQ(m_coordinator->GDICOCreateGDIWorkSpace(workSpace, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                     nullptr, nullptr, nullptr, 30000),
              0);
    return workSpace;
  }

  int16_t PrepareWith(GDIWorkSpace* workSpace, const std::string& text, uint16_t alignment = 8) {
    GDIERROR error{};
    gditest::COutputCapture output(STDOUT_FILENO);
    return workSpace->GDICOPrepareInstances(File(text).c_str(), &error, alignment);
  }

  int16_t Extend(GDIWorkSpace* workSpace, const std::string& text, uint16_t alignment = 0) {
    GDIERROR error{};
    gditest::COutputCapture output(STDOUT_FILENO);
    return workSpace->GDICOExtendWorkspace(File(text).c_str(), &error, alignment);
  }

  // The instance names of the workspace's connections.
  std::vector<std::string> Connections(GDIWorkSpace* workSpace) {
    GDIDeviceConnectionIterator* iterator = nullptr;
    EXPECT_EQ(workSpace->GDICOGetDeviceConnectionIterator(iterator), 0);
    return iterator != nullptr ? Walk<GDIDeviceConnectionIterator, GDIDeviceConnection>(iterator, InstanceName)
                               : std::vector<std::string>{};
  }

  // The test driver A of the engine's registry; null when none is there.
  static GDIDRIVER* LoadedDriver() {
    GDIENGINE engine;
    GDIDRIVER* driver = nullptr;
    for (int16_t r = engine.GetFirstDriver(driver); r == 0; r = engine.GetNextDriver(driver)) {
      if (TextOf(driver->GetDriverName()).find("libGdiTestDriverA.so") != std::string::npos) {
        return driver;
      }
    }
    return nullptr;
  }

  static VDCONNECTION* EngineConnection(GDIDRIVER* driver, const char* name) {
    VDCONNECTION* connection = nullptr;
    for (int16_t r = driver->GetFirstVDConnection(connection); r == 0; r = driver->GetNextVDConnection(connection)) {
      if (TextOf(connection->GetInstanceName()) == name) {
        return connection;
      }
    }
    return nullptr;
  }

  // Whether the test driver's library is mapped into the process.
  static bool DriverMapped() {
    return gditest::ReadFile("/proc/self/maps").find("libGdiTestDriverA.so") != std::string::npos;
  }

  // A preparation with transitions on: the control virtual device, the
  // connection vd on a device of its own, its device function func with
  // the attribute "Value" and the operation "Run".
  std::string PrepareOwn(const std::string& vd, const std::string& func) {
    const std::string text = PrepareConnections(m_device + "_" + vd);
    const std::string load = Load(kDriverA, "Run");
    std::string connections = text.substr(load.size());
    const std::string tester = "VDINSTANCENAME: Tester;";
    connections.replace(connections.find(tester), tester.size(), "VDINSTANCENAME: " + vd + ";");
    const std::string at = "VDINSTANCENAME: " + vd + "; DEVFUNCINSTANCENAME: " + func + ";";
    return load + "[AUTOTRANSITION_ON] DRIVERINSTANCENAME: Run;\n" + connections + "[GDI_CREATEFUNCOBJ] " + at +
           " JOBID: 0;\n[DCDDEF_BEGIN] FO: TestFunction ( 100 ; 200 ) [NO_PARAMETER] [DCDDEF_END] "
           "[NO_SET_PARAMETER];\n[GDI_CREATECOMMOBJ] " + at +
           " COMOBJINSTANCENAME: Value;\nJOBID: 0; [DCDDEF_BEGIN] COA: value ( 100 ; 200 ; 1 ) [PARAMETER_BEGIN] "
           "<L> value; [PARAMETER_END]\n[DCDDEF_END];\n[CREATEOPERATION] " + at +
           " OPERATIONINSTANCENAME: Run;\nJOBID: 0; [DCDDEF_BEGIN] OP: run ( 100 ; 200 ; 10 ) "
           "[NO_INPUTPARAMETER]\n[OUTPUTPARAMETER_BEGIN] <L> runs; [OUTPUTPARAMETER_END] [DCDDEF_END];\n";
  }

  // What a workspace of PrepareOwn does with its objects: it writes and
  // reads its attribute, runs its operation and identifies the driver and
  // its connection.
  static void Exercise(GDIWorkSpace* workSpace, const std::string& func, int32_t value) {
    GDIDeviceFunction* function = nullptr;
    ASSERT_EQ(workSpace->GDICOGetDevFuncByName(func.c_str(), function), 0);
    GDIComObject* attribute = nullptr;
    ASSERT_EQ(function->GDICOGetComObjectByName("Value", attribute), 0);
    GDIDataBaseType* input = nullptr;
    GDIDataBaseType* output = nullptr;
    ASSERT_EQ(attribute->GDICOGetInputParameterData(input), 0);
    ASSERT_EQ(attribute->GDICOGetOutputParameterData(output), 0);
    ASSERT_EQ(static_cast<GDIDataLong*>(input)->GDIDATASetLongValue(value), 0);
    GDIERROR error{};
    ASSERT_EQ(attribute->GDICOWrite(gdictSYNC, &error), 0) << error.szText;
    ASSERT_EQ(attribute->GDICORead(gdictSYNC, &error), 0) << error.szText;
    EXPECT_EQ(static_cast<GDIDataLong*>(output)->GDIDATAGetLongValue(), value);
    GDIOperation* run = nullptr;
    ASSERT_EQ(function->GDICOGetOperationByName("Run", run), 0);
    EXPECT_EQ(run->GDICOExecute(gdictSYNC, &error), 0) << error.szText;
    GDIIDENT ident{};
    EXPECT_EQ(workSpace->GDICODriverIdentify(&ident, &error), 0) << error.szText;
    EXPECT_STRNE(ident.DriverName, "");
    GDIDeviceConnection* connection = function->GetParentObj();
    ASSERT_NE(connection, nullptr);
    GDIIDENT own{};
    EXPECT_EQ(connection->GDICOVDIdentify(&own, &error), 0) << error.szText;
  }

  // The order and exception threads of drivers running in the process.
  static size_t DriverThreads() {
    size_t count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      const std::string name = gditest::ReadFile(task.path().string() + "/comm");
      count += name.rfind("GDIORDER", 0) == 0 || name.rfind("EXCEPTIONTHREAD", 0) == 0 ? 1 : 0;
    }
    return count;
  }

  static GDIWorkSpace_I* ObjectOf(GDIWorkSpace* workSpace) {
    return static_cast<GDIWorkSpace_I*>(workSpace->GetDCDBaseItemPtr());
  }

  static inline std::atomic<int> s_devices{0};
  const std::string m_device = "Prepared" + std::to_string(s_devices.fetch_add(1));
  std::unique_ptr<GDICoordinator> m_coordinator = std::make_unique<GDICoordinator>();
  std::vector<std::string> m_files;
};

// The macro's connections get their API objects (the control device none);
// the modules are the DCD's; deleting the coordinator unloads the driver.
TEST_F(PrepareTest, APreparedWorkspaceHoldsTheMacrosConnections) {
  GDIWorkSpace* workSpace = NewWorkSpace();
  ASSERT_NE(workSpace, nullptr);
  ASSERT_EQ(PrepareWith(workSpace, PrepareConnections(m_device)), 0);
  EXPECT_EQ(Connections(workSpace), (std::vector<std::string>{"Tester"}));
  DCDModuleIterator* modules = nullptr;
  ASSERT_EQ(workSpace->GDICOGetDCDModuleIterator(modules), 0);
  EXPECT_EQ((Walk<DCDModuleIterator, DCDModule>(modules)), (std::vector<std::string>{"Control", "TestModule"}));
  char identifier[256] = {};
  ASSERT_EQ(workSpace->GDICOGetIdentifier(&identifier), 0);
  EXPECT_NE(std::string(identifier).find("libGdiTestDriverA.so"), std::string::npos);

  GDIDRIVER* driver = LoadedDriver();
  ASSERT_NE(driver, nullptr);
  EXPECT_NE(EngineConnection(driver, "Tester")->GetExternObjPtr(), nullptr);
  EXPECT_EQ(EngineConnection(driver, "Control")->GetExternObjPtr(), nullptr);
  {
    gditest::COutputCapture output(STDOUT_FILENO);
    m_coordinator.reset();
  }
  EXPECT_EQ(LoadedDriver(), nullptr);
}

// The failing preparations of tests/data/macro: a syntax error, a
// connection the driver refuses after objects were made, a second driver.
TEST_F(PrepareTest, APreparationThatFailsLeavesNoDriver) {
  const struct {
    const char* what;
    const char* file;
    int16_t code;
  } cases[] = {
      {"syntax", "prep_syntax_error.mac", -1029},
      {"refused connection", "prep_refused_connection.mac", -1008},
      {"second driver", "prep_second_driver.mac", -1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GDIWorkSpace* workSpace = NewWorkSpace();
    ASSERT_NE(workSpace, nullptr);
    GDIERROR error{};
    {
      gditest::COutputCapture output(STDOUT_FILENO);
      EXPECT_EQ(workSpace->GDICOPrepareInstances((std::string(MACRO_DATA) + "/" + c.file).c_str(), &error, 8),
                c.code);
    }
    EXPECT_EQ(LoadedDriver(), nullptr);
    char identifier[256] = {};
    EXPECT_EQ(workSpace->GDICOGetIdentifier(&identifier), -1022);
    EXPECT_TRUE(Connections(workSpace).empty());
    // The workspace can be prepared afterwards.
    EXPECT_EQ(PrepareWith(workSpace, Load(kDriverA, "Run")), 0);
    EXPECT_NE(LoadedDriver(), nullptr);
    EXPECT_EQ(m_coordinator->GDICODeleteGDIWorkSpace(workSpace), 0);
    EXPECT_EQ(LoadedDriver(), nullptr);
  }
}

// A description that names another driver than the library a macro loads
// it with builds nothing on the macro's road either: the macro's own
// connection of a described module, or else the preparation before it
// builds the workspace's modules, answers -1000, and the preparation
// leaves no driver. A driver without control virtual device cannot be
// asked and stays unchecked; a description of the library's own name
// builds as before. The fake driver names itself "FakeDriver".
TEST_F(PrepareTest, ADescriptionOfAnotherDriverBuildsNothingOnTheMacrosRoad) {
  void* library = dlopen(FAKE_DRIVER, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr);
  const FAKE_DRIVER_CONTROL* fake =
      reinterpret_cast<PFN_GdiFakeDriver_Control>(dlsym(library, "GdiFakeDriver_Control"))();
  gditest::CTempDir folder("gdi_described_");
  std::filesystem::copy_file("testdriver_en_US.dit", folder.File("testdriver_en_US.dit"));
  const std::string description = gditest::ReadFile("testdriver.dcd");
  const std::string unnamed = "szDriverName = \"\"";
  ASSERT_NE(description.find(unnamed), std::string::npos);
  const auto describing = [&](const std::string& driver) {
    std::string text = description;
    text.replace(text.find(unnamed), unnamed.size(), "szDriverName = \"" + driver + "\"");
    const std::string path = folder.File(driver + ".dcd");
    std::ofstream(path) << text;
    return "[LOAD_DRIVER] DRIVER: " + std::string(FAKE_DRIVER) +
           "; DRIVERINSTANCENAME: Run; DCDFILE: " + path +
           "; LANGUAGE: en; DCDVERSION: 1.0.0.0; GDIVERSION: 4.4.0.0;\n";
  };
  // The control virtual device, then the connection "Tester".
  const std::string prepared = PrepareConnections(m_device);
  const std::string connections = prepared.substr(Load(kDriverA, "Run").size());
  const std::string control = connections.substr(0, connections.find("[GDI_INITIATE]", 1));
  const std::string tester = connections.substr(control.size());
  const struct {
    const char* what;
    const char* described;
    std::string items;
    int16_t answer;
  } cases[] = {
      {"the macro's connection", "Other", control + tester, COCODE_NOT_LOADED},
      {"the preparation's modules", "Other", control, COCODE_NOT_LOADED},
      {"a driver that cannot be asked", "Other", "", 0},
      {"the library's own description", "FakeDriver", control + tester, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake->reset();
    fake->setIdentify(eFakeIdentWriteBuffers, "FakeDriver", "Workshop");
    GDIWorkSpace* workSpace = NewWorkSpace();
    ASSERT_NE(workSpace, nullptr);
    EXPECT_EQ(PrepareWith(workSpace, describing(c.described) + c.items), c.answer);
    DCDModuleIterator* modules = nullptr;
    ASSERT_EQ(workSpace->GDICOGetDCDModuleIterator(modules), 0);
    const std::vector<std::string> built = Walk<DCDModuleIterator, DCDModule>(modules);
    char identifier[256] = {};
    if (c.answer != 0) {
      EXPECT_TRUE(built.empty());
      EXPECT_EQ(workSpace->GDICOGetIdentifier(&identifier), -1022) << "the driver stays";
    } else {
      EXPECT_EQ(built, (std::vector<std::string>{"Control", "TestModule"}));
      // The application connects through the description's module.
      DCDModule* module = nullptr;
      for (int16_t r = modules->GDICOGetFirstItem(module); r == 0; r = modules->GDICOGetNextItem(module)) {
        if (IdentifierOf(module) == "TestModule") break;
      }
      ASSERT_NE(module, nullptr);
      GDIDeviceConnection* connection = nullptr;
      GDIERROR error{};
      gditest::COutputCapture output(STDOUT_FILENO);
      EXPECT_EQ(module->GDICOCreateDeviceConnection(gdictSYNC, "bench", nullptr, connection, &error), 0)
          << error.szText;
    }
    gditest::COutputCapture output(STDOUT_FILENO);
    EXPECT_EQ(m_coordinator->GDICODeleteGDIWorkSpace(workSpace), 0);
  }
  fake->reset();
  dlclose(library);
}

// A preparation whose macro ran fails afterwards (its description names
// another driver than the library, found once the workspace has taken the
// driver over), while an exception report of the driver reaches the
// workspace's exception callback, which prepares the workspace anew and so
// waits for the failed preparation's macro-run lock. The failed
// preparation waits for that callback, and tears the driver down, only
// once it has let go of the lock: it answers, and the callback's
// preparation runs meanwhile.
TEST_F(PrepareTest, AFailedPreparationWaitsForNoCallbackOfItsWorkspace) {
  void* library = dlopen(FAKE_DRIVER, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr);
  const FAKE_DRIVER_CONTROL* fake =
      reinterpret_cast<PFN_GdiFakeDriver_Control>(dlsym(library, "GdiFakeDriver_Control"))();
  fake->reset();
  fake->setIdentify(eFakeIdentWriteBuffers, "FakeDriver", "Workshop");
  gditest::CTempDir folder("gdi_described_");
  std::filesystem::copy_file("testdriver_en_US.dit", folder.File("testdriver_en_US.dit"));
  const std::string description = gditest::ReadFile("testdriver.dcd");
  const std::string unnamed = "szDriverName = \"\"";
  ASSERT_NE(description.find(unnamed), std::string::npos);
  const std::string prepared = PrepareConnections(m_device);
  const std::string connections = prepared.substr(Load(kDriverA, "Run").size());
  const std::string control = connections.substr(0, connections.find("[GDI_INITIATE]", 1));
  const auto macro = [&](const std::string& driver) {
    std::string text = description;
    text.replace(text.find(unnamed), unnamed.size(), "szDriverName = \"" + driver + "\"");
    const std::string path = folder.File(driver + ".dcd");
    std::ofstream(path) << text;
    return File("[LOAD_DRIVER] DRIVER: " + std::string(FAKE_DRIVER) + "; DRIVERINSTANCENAME: Run; DCDFILE: " +
                path + "; LANGUAGE: en; DCDVERSION: 1.0.0.0; GDIVERSION: 4.4.0.0;\n" + control);
  };
  const std::string failing = macro("Other");
  const std::string matching = macro("FakeDriver");
  static struct TCallback {
    GDIWorkSpace* workSpace = nullptr;
    std::string macro;
    std::atomic<bool> entered{false};
    std::atomic<int16_t> answer{1};
  } s_callback;
  const GDICB_EXCEPTION onException = [](GDIWorkSpace*, int16_t) {
    if (s_callback.entered.exchange(true)) return;
    GDIERROR error{};
    s_callback.answer = s_callback.workSpace->GDICOPrepareInstances(s_callback.macro.c_str(), &error, 1);
  };
  s_callback.macro = matching;
  GDIWorkSpace* workSpace = nullptr;
  ASSERT_EQ(m_coordinator->GDICOCreateGDIWorkSpace(workSpace, nullptr, nullptr, nullptr, onException, nullptr,
                                                   nullptr, nullptr, nullptr, 30000),
            0);
  s_callback.workSpace = workSpace;
  gditest::COutputCapture output(STDOUT_FILENO);
  fake->setHoldEntry("GDI_Identify");
  fake->setHold(true);
  auto preparation = std::async(std::launch::async, [&] {
    GDIERROR error{};
    return workSpace->GDICOPrepareInstances(failing.c_str(), &error, 1);
  });
  ASSERT_TRUE(fake->waitHeld(60000)) << "the preparation asks the driver who it is";
  GDIDRIVER* driver = nullptr;
  {
    GDIENGINE engine;
    for (int16_t r = engine.GetFirstDriver(driver); r == 0; r = engine.GetNextDriver(driver)) {
      if (TextOf(driver->GetDriverName()) == FAKE_DRIVER) break;
    }
  }
  ASSERT_NE(driver, nullptr);
  gditest::CTestPointSeen callbackWaits(eTestPointMacroRunWaits,
                                        static_cast<DCDBaseItem_I*>(ObjectOf(workSpace)));
  driver->ReportException(nullptr, -5);
  ASSERT_TRUE(callbackWaits.WaitForPass()) << "the exception callback does not prepare the workspace";
  fake->setHold(false);
  fake->release();
  fake->setHoldEntry(nullptr);
  if (preparation.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    std::fprintf(stderr, "the failed preparation waits for the callback that waits for it\n");
    std::_Exit(1);
  }
  EXPECT_EQ(preparation.get(), COCODE_NOT_LOADED);
  EXPECT_TRUE(s_callback.entered);
  EXPECT_EQ(m_coordinator->GDICODeleteGDIWorkSpace(workSpace), 0);
  // It ran before the failed preparation let go of the driver object, whose
  // description names the other driver still: refused as the first was.
  EXPECT_EQ(s_callback.answer, COCODE_NOT_LOADED) << "the callback's preparation";
  s_callback.workSpace = nullptr;
  fake->reset();
  dlclose(library);
}

TEST_F(PrepareTest, WhatAPreparationNeeds) {
  GDIWorkSpace* workSpace = NewWorkSpace();
  ASSERT_NE(workSpace, nullptr);
  GDIERROR error{};
  EXPECT_EQ(workSpace->GDICOPrepareInstances("/nonexistent/prepare.mac", &error, 1), -1028);
  // A macro without a driver: 0 and still no driver.
  EXPECT_EQ(PrepareWith(workSpace, "[SLEEP] 0;\n"), 0);
  char identifier[256] = {};
  EXPECT_EQ(workSpace->GDICOGetIdentifier(&identifier), -1022);
  // Extending needs a driver.
  EXPECT_EQ(Extend(workSpace, "[SLEEP] 0;\n"), -1006);
  ASSERT_EQ(PrepareWith(workSpace, Load(kDriverA, "Run")), 0);
  // A workspace with a driver is not prepared again.
  EXPECT_EQ(PrepareWith(workSpace, Load(kDriverA, "Run")), -1022);
}

// A macro that fails leaves its reason in the caller's record: the text of
// a file that cannot be opened or parsed, or the record of the statement
// that failed (a driver's refusal with the driver's code). The record is the
// call's own: a failure without a text of its own (a statement naming a
// connection no statement made) leaves it empty, neither as the caller
// passed it nor with an earlier call's text.
TEST_F(PrepareTest, AFailedMacroLeavesItsReasonInTheCallersRecord) {
  const std::string missing = ::testing::TempDir() + "/prepare_" + std::to_string(getpid()) + "_missing.mac";
  const std::string load = Load(kDriverA, "Run");
  auto loadWith = [&load](const std::string& from, const std::string& to) {
    std::string text = load;
    return text.replace(text.find(from), from.size(), to);
  };
  const std::string refused =
      "[GDI_INITIATE] DRIVERINSTANCENAME: Run; [DCDDEF_BEGIN] VD: TestModule ( 100 ) [PARAMETER_BEGIN] "
      "<ST> { <C> szDeviceName[32]; <UL> ulMaxVDs; <L> lRefuse; <C> szExtension[32]; } TConnect; "
      "[PARAMETER_END] [DCDDEF_END] VDINSTANCENAME: Refused; TRANSITION-ID: 12; JOBID: 0; "
      "[BEGIN_SET_PARAMETER] lRefuse = -77; [END_SET_PARAMETER];\n";
  const struct {
    const char* what;
    bool extension;  // of one workspace, prepared at the first, in this order
    std::string file;
    int16_t code;
    std::string text;
    int16_t driverCode;  // behind -1008
  } cases[] = {
      {"a statement without its ;", false, File("[SLEEP] 0\n"), -1029,
       "syntax error: <0> is syntactical incorrect.", 0},
      {"a file that cannot be opened", false, missing, -1028, "Could not open the file: " + missing, 0},
      {"a description that cannot be read", false, File(loadWith("./testdriver.dcd", "./missing.dcd")), -209,
       "Could not access the file: ./missing.dcd", 0},
      {"a language the description does not list", false, File(loadWith("LANGUAGE: en;", "LANGUAGE: xx;")),
       -5005, "DIT Language \"xx\" is not defined.", 0},
      {"a DIT file that cannot be read", false,
       File(loadWith("DCDFILE: ./testdriver.dcd; LANGUAGE: en;", "DITFILE: ./missing.dit;")), -5005,
       "Could not access the file: ./missing.dit", 0},
      {"a connection the driver refuses", false, File(load + refused), -1008, "", -77},
      {"an extension's statement without its ;", true, File("[SLEEP] 0\n"), -1029,
       "syntax error: <0> is syntactical incorrect.", 0},
      {"an extension naming no connection of the macro", true,
       File("[GDI_STATUS] VDINSTANCENAME: Nowhere; JOBID: 0;\n"), -1029, "", 0},
      {"an extension's file that cannot be opened", true, missing, -1028,
       "Could not open the file: " + missing, 0},
      {"a connection the driver refuses in an extension", true, File(refused), -1008, "", -77},
  };
  GDIWorkSpace* extended = nullptr;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.extension && extended == nullptr) {
      extended = NewWorkSpace();
      ASSERT_NE(extended, nullptr);
      ASSERT_EQ(PrepareWith(extended, Prepare(m_device)), 0);
    }
    GDIWorkSpace* workSpace = c.extension ? extended : NewWorkSpace();
    ASSERT_NE(workSpace, nullptr);
    GDIERROR error{};
    error.iCode = 5;
    std::strcpy(error.szText, "what the caller passed");
    int16_t result = 0;
    {
      gditest::COutputCapture output(STDOUT_FILENO);
      result = c.extension ? workSpace->GDICOExtendWorkspace(c.file.c_str(), &error, 0)
                           : workSpace->GDICOPrepareInstances(c.file.c_str(), &error, 8);
    }
    EXPECT_EQ(result, c.code);
    EXPECT_EQ(std::string(error.szText), c.text);
    EXPECT_EQ(error.iCode, c.driverCode);
    if (!c.extension) {
      EXPECT_EQ(LoadedDriver(), nullptr);
      EXPECT_EQ(m_coordinator->GDICODeleteGDIWorkSpace(workSpace), 0);
    }
  }
  // The failed extensions kept the workspace's objects.
  EXPECT_EQ(Connections(extended), (std::vector<std::string>{"Tester"}));
}

// Each driver this project ships, loaded by a macro with its description:
// the macro names the language by two letters ("en"), under which each
// description lists its DIT file too. The workspace then holds the driver
// and the description's modules.
TEST_F(PrepareTest, EachShippedDriverIsPreparedWithItsDescription) {
  const gditest::CTempDir logs("gdi_prepare_logs_");
  const gditest::CEnvVarScope logDir("GDI_LOG_DIR", logs.Path().c_str());
  const struct {
    const char* driver;
    const char* dcd;
    const char* gdiVersion;
    std::vector<std::string> modules;
  } cases[] = {
      {"../../drivers/tessina/libzuv_tessina_devdrv.so",
       "../../examples/tessina/zuv_tessina.dcd",
       "4.4.0.0",
       {"Control", "HVMT"}},
      {"../../drivers/morvik/libMorvik_Device.so",
       "../../drivers/morvik/Morvik.dcd",
       "4.3.0.0",
       {"Control", "xm"}},
      {"../../drivers/halden/libHalden_Device.so",
       "../../drivers/halden/Halden_Device.dcd",
       "4.3.0.0",
       {"Control", "xm"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.driver);
    GDIWorkSpace* workSpace = NewWorkSpace();
    ASSERT_NE(workSpace, nullptr);
    GDIERROR error{};
    int16_t result = 0;
    {
      gditest::COutputCapture output(STDOUT_FILENO);
      result = workSpace->GDICOPrepareInstances(
          File(std::string("[LOAD_DRIVER] DRIVER: ") + c.driver + "; DRIVERINSTANCENAME: Shipped; DCDFILE: " +
               c.dcd + "; LANGUAGE: en; DCDVERSION: 1.0.0.0; GDIVERSION: " + c.gdiVersion + ";\n")
              .c_str(),
          &error, 1);
    }
    ASSERT_EQ(result, 0) << error.szText;
    char identifier[256] = {};
    ASSERT_EQ(workSpace->GDICOGetIdentifier(&identifier), 0);
    EXPECT_EQ(std::string(identifier), c.driver);
    DCDModuleIterator* modules = nullptr;
    ASSERT_EQ(workSpace->GDICOGetDCDModuleIterator(modules), 0);
    EXPECT_EQ((Walk<DCDModuleIterator, DCDModule>(modules)), c.modules);
    gditest::COutputCapture output(STDOUT_FILENO);
    EXPECT_EQ(m_coordinator->GDICODeleteGDIWorkSpace(workSpace), 0);
  }
}

// A deletion the driver took on (it answers 1 and completes later) leaves
// the function or connection with the driver until its completion. An
// extension meanwhile gives it no new API object: the lookups and walks
// pass over it, and the completion frees it under nothing the application
// was handed. The fake driver, prepared as the test driver is.
TEST_F(PrepareTest, AnExtensionPassesOverWhatTheDriverIsDeleting) {
  void* library = dlopen(FAKE_DRIVER, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr);
  const FAKE_DRIVER_CONTROL* fake =
      reinterpret_cast<PFN_GdiFakeDriver_Control>(dlsym(library, "GdiFakeDriver_Control"))();
  std::string prepare = Prepare(m_device);
  prepare.replace(prepare.find(kDriverA), std::strlen(kDriverA), FAKE_DRIVER);
  const struct {
    const char* what;
    std::function<int16_t(GDIWorkSpace*, GDIDeviceFunction*, GDIDeviceConnection*)> deletion;
  } cases[] = {
      {"a function's deletion",
       [](GDIWorkSpace*, GDIDeviceFunction* function, GDIDeviceConnection* connection) {
         GDIERROR error{};
         return connection->GDICODeleteDeviceFunction(gdictASYNC, function, &error);
       }},
      {"a connection's conclude",
       [](GDIWorkSpace* workSpace, GDIDeviceFunction*, GDIDeviceConnection* connection) {
         GDIERROR error{};
         return workSpace->GDICODeleteDeviceConnection(connection, gdictASYNC, &error);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake->reset();
    GDIWorkSpace* workSpace = NewWorkSpace();
    ASSERT_NE(workSpace, nullptr);
    ASSERT_EQ(PrepareWith(workSpace, prepare), 0);
    GDIDeviceFunction* function = nullptr;
    ASSERT_EQ(workSpace->GDICOGetDevFuncByName("Func", function), 0);
    GDIDeviceConnection* connection = function->GetParentObj();
    ASSERT_NE(connection, nullptr);
    fake->setResult(1, 0, 0, 0, nullptr);
    {
      gditest::COutputCapture output(STDOUT_FILENO);
      ASSERT_EQ(c.deletion(workSpace, function, connection), 1);
    }
    const uint32_t job = fake->lastJob();
    fake->setResult(0, 0, 0, 0, nullptr);
    ASSERT_EQ(Extend(workSpace, "[SLEEP] 0;\n"), 0);
    GDIDeviceFunction* found = nullptr;
    EXPECT_EQ(workSpace->GDICOGetDevFuncByName("Func", found), COERR_DEVFUNCNOTFOUND);
    GDIDevFuncIterator* functions = nullptr;
    ASSERT_EQ(workSpace->GDICOGetDevFuncIterator(functions), 0);
    EXPECT_EQ(functions->GDICOGetFirstItem(found), COCODE_END_OF_ITERATION);
    if (std::string(c.what) == "a connection's conclude") {
      EXPECT_EQ(Connections(workSpace), std::vector<std::string>{});
    }
    EXPECT_EQ(fake->completeLater(job, 0), 0);
    gditest::COutputCapture output(STDOUT_FILENO);
    EXPECT_EQ(m_coordinator->GDICODeleteGDIWorkSpace(workSpace), 0);
  }
  fake->reset();
  dlclose(library);
}

// A preparation whose macro fails while the workspace's deletion waits
// for it: the failure cleans up while it still holds the workspace, so
// that the deletion, which goes on afterwards, finds nothing of the
// preparation left to drop (the macro host and the driver it made were
// dropped by both, one freeing what the other still used). The fake
// driver holds the preparation's first call until the deletion waits, and
// then refuses it.
TEST_F(PrepareTest, AFailedPreparationBesideItsWorkspacesDeletionFreesEverythingOnce) {
  void* library = dlopen(FAKE_DRIVER, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr);
  const FAKE_DRIVER_CONTROL* fake =
      reinterpret_cast<PFN_GdiFakeDriver_Control>(dlsym(library, "GdiFakeDriver_Control"))();
  fake->reset();
  std::string prepare = PrepareConnections(m_device);
  prepare.replace(prepare.find(kDriverA), std::strlen(kDriverA), FAKE_DRIVER);
  const std::string macro = File(prepare);
  GDIWorkSpace* workSpace = NewWorkSpace();
  ASSERT_NE(workSpace, nullptr);
  gditest::CTestPointSeen deletionWaits(eTestPointObjectLockWaits, &ObjectOf(workSpace)->ObjSave());
  fake->setHold(true);
  gditest::COutputCapture output(STDOUT_FILENO);
  std::future<int16_t> prepared = std::async(std::launch::async, [&] {
    GDIERROR error{};
    return workSpace->GDICOPrepareInstances(macro.c_str(), &error, 1);
  });
  ASSERT_TRUE(fake->waitHeld(60000)) << "the preparation is inside the driver";
  std::future<int16_t> deleted =
      std::async(std::launch::async, [&] { return m_coordinator->GDICODeleteGDIWorkSpace(workSpace); });
  EXPECT_TRUE(deletionWaits.WaitForPass());
  fake->setEntryResult("GDI_Initiate", -5);
  fake->setHold(false);
  fake->release();
  EXPECT_EQ(prepared.get(), -1008);
  EXPECT_EQ(deleted.get(), 0);
  SetEngineTestHook(nullptr, nullptr);
  output.Finish();
  EXPECT_EQ(DriverThreads(), 0u) << "a thread of the driver is left running";
  fake->reset();
  dlclose(library);
}

// A preparation fails once its macro has loaded the driver, and lets go of
// its macro host after it let go of the workspace's macro-run lock. A second
// preparation of the same workspace comes meanwhile (at the test point
// where the first lets go of its host) and joins the same driver object,
// which the first one's host still holds: it has ended when the first goes
// on, or it has loaded the driver and runs its macro's next statement. The
// first one's leave must neither take the second one's routes (the
// workspace's reports on that driver reach it) nor leave the driver held
// by the failed host (the workspace's deletion unloads it).
TEST_F(PrepareTest, AFailedPreparationLeavesTheNextOneOnItsDriverAlone) {
  const std::string refused =
      Prepare(m_device) +
      "[GDI_INITIATE] DRIVERINSTANCENAME: Run; [DCDDEF_BEGIN] VD: TestModule ( 100 ) [PARAMETER_BEGIN]\n"
      "  <ST> { <C> szDeviceName[32]; <UL> ulMaxVDs; <L> lRefuse; <C> szExtension[32]; } TConnect;\n"
      "[PARAMETER_END] [DCDDEF_END] VDINSTANCENAME: Refused; TRANSITION-ID: 12; JOBID: 0;\n"
      "[BEGIN_SET_PARAMETER] lRefuse = -77; [END_SET_PARAMETER];\n";
  const std::string second =
      Load(kDriverA, "Run") +
      "[GDI_INITIATE] DRIVERINSTANCENAME: Run; [DCDDEF_BEGIN] VD: TestModule ( 100 ) [PARAMETER_BEGIN]\n"
      "  <ST> { <C> szDeviceName[32]; <UL> ulMaxVDs; <L> lRefuse; <C> szExtension[32]; } TConnect;\n"
      "[PARAMETER_END] [DCDDEF_END] VDINSTANCENAME: Second; TRANSITION-ID: 21; JOBID: 0;\n"
      "[BEGIN_SET_PARAMETER] szDeviceName = \"" +
      m_device + "_Second\"; ulMaxVDs = 4; [END_SET_PARAMETER];\n";
  // Armed for one workspace: the failed preparation's letting go of its
  // host starts the second preparation and goes on once that one has
  // ended, or (stopAfterLoad) once it waits for its second statement,
  // where it stays until Release.
  struct TGate {
    GDIWorkSpace* workSpace = nullptr;
    std::string macro;
    bool stopAfterLoad = false;
    std::mutex lock;
    std::condition_variable changed;
    std::thread::id secondThread;
    int itemsAwaited = 0;
    bool stopped = false;
    bool released = false;
    std::atomic<bool> passed{false};
    std::future<int16_t> answer;
    static void Hook(int32_t point, void* object, void* context) {
      auto* self = static_cast<TGate*>(context);
      if (point == eTestPointMacroItemAwaited) {
        std::unique_lock<std::mutex> guard(self->lock);
        if (!self->stopAfterLoad || std::this_thread::get_id() != self->secondThread ||
            ++self->itemsAwaited != 2) {
          return;
        }
        self->stopped = true;
        self->changed.notify_all();
        self->changed.wait_for(guard, std::chrono::seconds(60), [self] { return self->released; });
        return;
      }
      if (point != eTestPointMacroHostLetGo || object != self->workSpace->GetDCDBaseItemPtr() ||
          self->passed.exchange(true)) {
        return;
      }
      self->answer = std::async(std::launch::async, [self] {
        {
          std::lock_guard<std::mutex> guard(self->lock);
          self->secondThread = std::this_thread::get_id();
        }
        GDIERROR error{};
        return self->workSpace->GDICOPrepareInstances(self->macro.c_str(), &error, 8);
      });
      if (!self->stopAfterLoad) {
        self->answer.wait();
        return;
      }
      std::unique_lock<std::mutex> guard(self->lock);
      self->changed.wait_for(guard, std::chrono::seconds(60), [self] { return self->stopped; });
    }
    void Release() {
      {
        std::lock_guard<std::mutex> guard(lock);
        released = true;
      }
      changed.notify_all();
    }
  };
  for (const bool stopAfterLoad : {false, true}) {
    SCOPED_TRACE(stopAfterLoad ? "the second preparation runs its macro"
                               : "the second preparation has ended");
    GDIWorkSpace* workSpace = NewWorkSpace();
    ASSERT_NE(workSpace, nullptr);
    TGate gate;
    gate.workSpace = workSpace;
    gate.macro = File(second);
    gate.stopAfterLoad = stopAfterLoad;
    const std::string first = File(refused);
    gditest::COutputCapture output(STDOUT_FILENO);
    SetEngineTestHook(&TGate::Hook, &gate);
    GDIERROR error{};
    EXPECT_EQ(workSpace->GDICOPrepareInstances(first.c_str(), &error, 8), -1008);
    ASSERT_TRUE(gate.passed) << "the failed preparation let go of no macro host";
    GDIDRIVER* driver = LoadedDriver();
    if (stopAfterLoad) {
      EXPECT_TRUE(gate.stopped) << "the second preparation did not load the driver";
      ASSERT_NE(driver, nullptr);
      EXPECT_TRUE(driver->Sinks().IsJoined(ObjectOf(workSpace))) << "the second run's reports reach nobody";
      gate.Release();
    }
    EXPECT_EQ(gate.answer.get(), 0) << "the second preparation";
    SetEngineTestHook(nullptr, nullptr);
    driver = LoadedDriver();
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(ObjectOf(workSpace)->GetDriver(), driver);
    EXPECT_TRUE(driver->Sinks().IsJoined(ObjectOf(workSpace))) << "the workspace's reports reach nobody";
    const std::vector<std::string> connections = Connections(workSpace);
    EXPECT_NE(std::find(connections.begin(), connections.end(), "Second"), connections.end());
    EXPECT_EQ(m_coordinator->GDICODeleteGDIWorkSpace(workSpace), 0);
    EXPECT_EQ(LoadedDriver(), nullptr) << "the failed host's hold of the driver was left";
  }
}

// An extension adds only its own connections; a failing one leaves the
// workspace's objects and driver.
TEST_F(PrepareTest, AnExtensionAddsItsOwnConnections) {
  GDIWorkSpace* workSpace = NewWorkSpace();
  ASSERT_NE(workSpace, nullptr);
  ASSERT_EQ(PrepareWith(workSpace, PrepareConnections(m_device)), 0);
  const std::string second =
      "[GDI_INITIATE] DRIVERINSTANCENAME: Run; [DCDDEF_BEGIN] VD: TestModule ( 100 ) [PARAMETER_BEGIN] "
      "<ST> { <C> szDeviceName[32]; <UL> ulMaxVDs; <L> lRefuse; <C> szExtension[32]; } TConnect; "
      "[PARAMETER_END] [DCDDEF_END] VDINSTANCENAME: Second; TRANSITION-ID: 12; JOBID: 0; "
      "[BEGIN_SET_PARAMETER] szDeviceName = \"" +
      m_device + "\"; [END_SET_PARAMETER];\n";
  ASSERT_EQ(Extend(workSpace, second), 0);
  EXPECT_EQ(Connections(workSpace), (std::vector<std::string>{"Tester", "Second"}));
  GDIDRIVER* driver = LoadedDriver();
  ASSERT_NE(driver, nullptr);
  const void* testerObject = EngineConnection(driver, "Tester")->GetExternObjPtr();

  EXPECT_EQ(Extend(workSpace, "[SLEEP] ;\n"), -1029);
  EXPECT_EQ(Extend(workSpace, "[GDI_STATUS] VDINSTANCENAME: Nowhere; JOBID: 0;\n"), -1029);
  EXPECT_EQ(LoadedDriver(), driver);
  EXPECT_EQ(EngineConnection(driver, "Tester")->GetExternObjPtr(), testerObject);
  EXPECT_EQ(Connections(workSpace), (std::vector<std::string>{"Tester", "Second"}));
}

// An extension whose file opens a comment between two statements and never
// closes it runs nothing of that file, neither the statement before the
// comment nor (swallowed) the one after it, and says on the console where
// the comment began; with the comment closed both run.
TEST_F(PrepareTest, AnExtensionCutByACommentThatNeverClosesRunsNothing) {
  // A parameter before the comment, an operation after it.
  const std::string before =
      "[GDI_CREATECOMMOBJ] VDINSTANCENAME: Tester; DEVFUNCINSTANCENAME: Func; COMOBJINSTANCENAME: Before;\n"
      "JOBID: 0; [DCDDEF_BEGIN] COP: gain ( 100 ; 200 ; 3 ) [PARAMETER_BEGIN] <L> gain; [PARAMETER_END]\n"
      "[DCDDEF_END];\n";
  const std::string after =
      "[CREATEOPERATION] VDINSTANCENAME: Tester; DEVFUNCINSTANCENAME: Func; OPERATIONINSTANCENAME: After;\n"
      "JOBID: 0; [DCDDEF_BEGIN] OP: run ( 100 ; 200 ; 10 ) [NO_INPUTPARAMETER]\n"
      "[OUTPUTPARAMETER_BEGIN] <L> runs; [OUTPUTPARAMETER_END] [DCDDEF_END];\n";
  for (const bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "closed" : "never closed");
    GDIWorkSpace* workSpace = NewWorkSpace();
    ASSERT_NE(workSpace, nullptr);
    ASSERT_EQ(PrepareWith(workSpace, Prepare(m_device + (closed ? "_closed" : ""))), 0);
    const std::string file = File(before + "/* the operation after it\n" + (closed ? "*/\n" : "") + after);
    GDIERROR error{};
    gditest::COutputCapture output(STDOUT_FILENO);
    const int16_t result = workSpace->GDICOExtendWorkspace(file.c_str(), &error, 0);
    const std::string printed = output.Finish();
    GDIDeviceFunction* func = nullptr;
    ASSERT_EQ(workSpace->GDICOGetDevFuncByName("Func", func), 0);
    GDIComObject* parameter = nullptr;
    GDIOperation* operation = nullptr;
    if (closed) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(printed.find("EOF in comment"), std::string::npos) << printed;
      EXPECT_EQ(func->GDICOGetComObjectByName("Before", parameter), 0);
      EXPECT_EQ(func->GDICOGetOperationByName("After", operation), 0);
    } else {
      EXPECT_EQ(result, -1029);
      EXPECT_NE(printed.find("EOF in comment\na comment opened at line 4 of " + file +
                             " is never closed; nothing of the file is run\n"),
                std::string::npos)
          << printed;
      EXPECT_EQ(func->GDICOGetComObjectByName("Before", parameter), COERR_COMOBJNOTFOUND);
      EXPECT_EQ(func->GDICOGetOperationByName("After", operation), COERR_OPERATIONNOTFOUND);
    }
    EXPECT_EQ(m_coordinator->GDICODeleteGDIWorkSpace(workSpace), 0);
  }
}

// An extension's objects join the API objects the workspace has: a new
// communication object and operation of a known device function, a new
// device function of a known connection; what was there keeps its object.
TEST_F(PrepareTest, AnExtensionAddsItsObjectsBesideTheOnesThere) {
  GDIWorkSpace* workSpace = NewWorkSpace();
  ASSERT_NE(workSpace, nullptr);
  ASSERT_EQ(PrepareWith(workSpace, Prepare(m_device)), 0);
  GDIDeviceFunction* func = nullptr;
  ASSERT_EQ(workSpace->GDICOGetDevFuncByName("Func", func), 0);
  GDIComObject* value = nullptr;
  ASSERT_EQ(func->GDICOGetComObjectByName("Value", value), 0);
  GDIOperation* run = nullptr;
  ASSERT_EQ(func->GDICOGetOperationByName("Run", run), 0);

  ASSERT_EQ(Extend(workSpace,
                   "[GDI_CREATECOMMOBJ] VDINSTANCENAME: Tester; DEVFUNCINSTANCENAME: Func; COMOBJINSTANCENAME: Gain;\n"
                   "JOBID: 0; [DCDDEF_BEGIN] COP: gain ( 100 ; 200 ; 3 ) [PARAMETER_BEGIN] <L> gain; [PARAMETER_END]\n"
                   "[DCDDEF_END];\n"
                   "[CREATEOPERATION] VDINSTANCENAME: Tester; DEVFUNCINSTANCENAME: Func; OPERATIONINSTANCENAME: Again;\n"
                   "JOBID: 0; [DCDDEF_BEGIN] OP: run ( 100 ; 200 ; 10 ) [NO_INPUTPARAMETER]\n"
                   "[OUTPUTPARAMETER_BEGIN] <L> runs; [OUTPUTPARAMETER_END] [DCDDEF_END];\n"
                   "[GDI_CREATEFUNCOBJ] VDINSTANCENAME: Tester; DEVFUNCINSTANCENAME: Other; JOBID: 0;\n"
                   "[DCDDEF_BEGIN] FO: TestFunction ( 100 ; 200 ) [NO_PARAMETER] [DCDDEF_END] [NO_SET_PARAMETER];\n"),
            0);
  GDIDeviceFunction* again = nullptr;
  ASSERT_EQ(workSpace->GDICOGetDevFuncByName("Func", again), 0);
  EXPECT_EQ(again, func);
  GDIComObjectIterator* comObjects = nullptr;
  ASSERT_EQ(func->GDICOGetComObjectIterator(comObjects), 0);
  // Members come in the engine's order (by object), not by creation.
  std::vector<std::string> comObjectNames = Walk<GDIComObjectIterator, GDIComObject>(comObjects, InstanceName);
  std::sort(comObjectNames.begin(), comObjectNames.end());
  EXPECT_EQ(comObjectNames, (std::vector<std::string>{"Gain", "Script", "Value"}));
  GDIComObject* sameValue = nullptr;
  ASSERT_EQ(func->GDICOGetComObjectByName("Value", sameValue), 0);
  EXPECT_EQ(sameValue, value);
  GDIOperationIterator* operations = nullptr;
  ASSERT_EQ(func->GDICOGetOperationIterator(operations), 0);
  std::vector<std::string> operationNames = Walk<GDIOperationIterator, GDIOperation>(operations, InstanceName);
  std::sort(operationNames.begin(), operationNames.end());
  EXPECT_EQ(operationNames, (std::vector<std::string>{"Again", "Run"}));
  GDIOperation* sameRun = nullptr;
  ASSERT_EQ(func->GDICOGetOperationByName("Run", sameRun), 0);
  EXPECT_EQ(sameRun, run);
  // The workspace's functions come in the engine's order, not by creation.
  GDIDevFuncIterator* functions = nullptr;
  ASSERT_EQ(workSpace->GDICOGetDevFuncIterator(functions), 0);
  std::vector<std::string> functionNames = Walk<GDIDevFuncIterator, GDIDeviceFunction>(functions, InstanceName);
  std::sort(functionNames.begin(), functionNames.end());
  EXPECT_EQ(functionNames, (std::vector<std::string>{"Func", "Other"}));
  // The new objects work through the workspace.
  GDIComObject* gain = nullptr;
  ASSERT_EQ(func->GDICOGetComObjectByName("Gain", gain), 0);
  GDIDataBaseType* gainValue = nullptr;
  ASSERT_EQ(gain->GDICOGetInputParameterData(gainValue), 0);
  ASSERT_EQ(static_cast<GDIDataLong*>(gainValue)->GDIDATASetLongValue(7), 0);
  GDIERROR error{};
  EXPECT_EQ(gain->GDICOWrite(gdictSYNC, &error), 0) << error.szText;
}

// With transitions on at the end of the macro, the refresh leaves each
// connection that has device functions working.
TEST_F(PrepareTest, TheRefreshLeavesTheConnectionsWorkingWhileTransitionsAreOn) {
  GDIWorkSpace* workSpace = NewWorkSpace();
  ASSERT_NE(workSpace, nullptr);
  // Transitions on before the connections, which then get the control
  // VD's transition operations.
  const std::string load = Load(kDriverA, "Run");
  ASSERT_EQ(PrepareWith(workSpace, load + "[AUTOTRANSITION_ON] DRIVERINSTANCENAME: Run;\n" +
                                       PrepareConnections(m_device).substr(load.size()) +
                                       "[GDI_CREATEFUNCOBJ] VDINSTANCENAME: Tester; DEVFUNCINSTANCENAME: Func; "
                                       "JOBID: 0;\n[DCDDEF_BEGIN] FO: TestFunction ( 100 ; 200 ) [NO_PARAMETER] "
                                       "[DCDDEF_END] [NO_SET_PARAMETER];\n"),
            0);
  GDIDeviceConnectionIterator* connections = nullptr;
  ASSERT_EQ(workSpace->GDICOGetDeviceConnectionIterator(connections), 0);
  GDIDeviceConnection* tester = nullptr;
  ASSERT_EQ(connections->GDICOGetFirstItem(tester), 0);
  GDISTAT status{};
  GDIERROR error{};
  ASSERT_EQ(tester->GDICOVDStatus(&status, &error), 0) << error.szText;
  EXPECT_EQ(status.iPhase, kWorkingPhase);
}

// The macro alignment lays out the driver's data: an extension given 0
// keeps the one of the preparation, another one replaces it. A structure
// of a char and a long shows it: the long at offset 2 under alignment 2,
// at 4 under 4.
TEST_F(PrepareTest, AnExtensionWithAlignmentZeroKeepsThePreviousOne) {
  const struct {
    uint16_t alignment;
    size_t offset;
  } cases[] = {{0, 2}, {4, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alignment);
    GDIWorkSpace* workSpace = NewWorkSpace();
    ASSERT_NE(workSpace, nullptr);
    ASSERT_EQ(PrepareWith(workSpace, Prepare(m_device + "_" + std::to_string(c.alignment)), 2), 0);
    // Loading the driver again hands it the macro's alignment.
    ASSERT_EQ(Extend(workSpace,
                     Load(kDriverA, "Run") +
                         "[GDI_CREATECOMMOBJ] VDINSTANCENAME: Tester; DEVFUNCINSTANCENAME: Func; "
                         "COMOBJINSTANCENAME: Padded;\nJOBID: 0; [DCDDEF_BEGIN] COP: gain ( 100 ; 200 ; 3 ) "
                         "[PARAMETER_BEGIN] <ST> { <C> tag; <L> number; } TPadded; [PARAMETER_END]\n"
                         "[DCDDEF_END];\n",
                     c.alignment),
              0);
    GDIDeviceFunction* func = nullptr;
    ASSERT_EQ(workSpace->GDICOGetDevFuncByName("Func", func), 0);
    GDIComObject* padded = nullptr;
    ASSERT_EQ(func->GDICOGetComObjectByName("Padded", padded), 0);
    GDIDataBaseType* data = nullptr;
    ASSERT_EQ(padded->GDICOGetInputParameterData(data), 0);
    GDIDataBaseType* tag = nullptr;
    GDIDataBaseType* number = nullptr;
    ASSERT_EQ(static_cast<GDIDataStructure*>(data)->GDIDATAGetSubvalueByName("tag", tag), 0);
    ASSERT_EQ(static_cast<GDIDataStructure*>(data)->GDIDATAGetSubvalueByName("number", number), 0);
    ASSERT_EQ(static_cast<GDIDataChar*>(tag)->GDIDATASetCharValue('t'), 0);
    ASSERT_EQ(static_cast<GDIDataLong*>(number)->GDIDATASetLongValue(0x01020304), 0);
    unsigned char block[16] = {};
    ASSERT_EQ(data->GDIDATAGetValue(block), 0);
    EXPECT_EQ(block[0], 't');
    const int32_t expected = 0x01020304;
    EXPECT_EQ(std::memcmp(block + c.offset, &expected, sizeof expected), 0);
    EXPECT_EQ(m_coordinator->GDICODeleteGDIWorkSpace(workSpace), 0);
  }
}


// Two workspaces prepare one driver: each holds it, and the driver stays
// loaded, working for the one left, until the last of them lets it go;
// the reports go to the one left.
TEST_F(PrepareTest, TwoWorkspacesPreparingOneDriverEachHoldIt) {
  for (const bool firstLeavesFirst : {true, false}) {
    SCOPED_TRACE(firstLeavesFirst ? "the first unloads first" : "the second unloads first");
    GDIWorkSpace* first = NewWorkSpace();
    GDIWorkSpace* second = NewWorkSpace();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(PrepareWith(first, PrepareOwn("One", "FuncOne")), 0);
    ASSERT_EQ(PrepareWith(second, PrepareOwn("Two", "FuncTwo")), 0);
    GDIDRIVER* driver = LoadedDriver();
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(ObjectOf(first)->GetDriver(), driver);
    EXPECT_EQ(ObjectOf(second)->GetDriver(), driver);
    // Each workspace hands out its own objects only.
    EXPECT_EQ(Connections(first), (std::vector<std::string>{"One"}));
    EXPECT_EQ(Connections(second), (std::vector<std::string>{"Two"}));
    GDIDeviceFunction* foreign = nullptr;
    EXPECT_EQ(first->GDICOGetDevFuncByName("FuncTwo", foreign), -1016);

    GDIWorkSpace* leaving = firstLeavesFirst ? first : second;
    GDIWorkSpace* staying = firstLeavesFirst ? second : first;
    {
      gditest::COutputCapture output(STDOUT_FILENO);
      EXPECT_EQ(leaving->GDICOUnloadDriver(), 0);
      EXPECT_EQ(m_coordinator->GDICODeleteGDIWorkSpace(leaving), 0);
    }
    EXPECT_EQ(LoadedDriver(), driver);
    EXPECT_TRUE(DriverMapped());
    EXPECT_EQ(driver->GetEngineCallback(), static_cast<CGDIENGINECALLBACK*>(ObjectOf(staying)));
    Exercise(staying, firstLeavesFirst ? "FuncTwo" : "FuncOne", 17);
    EXPECT_EQ(Connections(staying), (std::vector<std::string>{firstLeavesFirst ? "Two" : "One"}));

    {
      gditest::COutputCapture output(STDOUT_FILENO);
      EXPECT_EQ(staying->GDICOUnloadDriver(), 0);
    }
    EXPECT_EQ(LoadedDriver(), nullptr);
    EXPECT_FALSE(DriverMapped());
    EXPECT_EQ(m_coordinator->GDICODeleteGDIWorkSpace(staying), 0);
  }
}

// Two workspaces prepare one driver at the same moment: the first load of
// the driver object runs once, and the second preparation waits for the
// first and then shares the driver, with what two preparations one after
// the other give (the first row): each workspace has its own connection
// and function, both work, and no thread of the driver is left after both
// unloads. In the second row the first load is held at its start until
// the second preparation either waits (for the first preparation or its
// load) or has begun a first load of its own; the third runs both without
// a stop.
TEST_F(PrepareTest, TwoWorkspacesPreparingOneDriverAtOnceLoadItOnce) {
  enum TOrder { eOneAfterTheOther, eAtOnceHeld, eAtOnce };
  for (const TOrder order : {eOneAfterTheOther, eAtOnceHeld, eAtOnce}) {
    const char* const rows[] = {"one after the other", "at once, the first load held", "at once"};
    SCOPED_TRACE(rows[order]);
    // Each row on devices of its own.
    const std::string one = "One" + std::to_string(order);
    const std::string two = "Two" + std::to_string(order);
    GDIWorkSpace* first = NewWorkSpace();
    GDIWorkSpace* second = NewWorkSpace();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const std::string firstMacro = File(PrepareOwn(one, "FuncOne"));
    const std::string secondMacro = File(PrepareOwn(two, "FuncTwo"));
    int16_t firstAnswer = -1;
    int16_t secondAnswer = -1;
    enginetest::TFirstLoadRace seen;
    {
      gditest::COutputCapture output(STDOUT_FILENO);
      auto prepare = [](GDIWorkSpace* workSpace, const std::string& macro, int16_t& answer) {
        GDIERROR error{};
        answer = workSpace->GDICOPrepareInstances(macro.c_str(), &error, 8);
      };
      if (order == eOneAfterTheOther) {
        prepare(first, firstMacro, firstAnswer);
        prepare(second, secondMacro, secondAnswer);
      } else if (order == eAtOnce) {
        std::thread other([&] { prepare(second, secondMacro, secondAnswer); });
        prepare(first, firstMacro, firstAnswer);
        other.join();
      } else {
        seen = enginetest::RunWithTheFirstLoadHeld([&] { prepare(first, firstMacro, firstAnswer); },
                                                   [&] { prepare(second, secondMacro, secondAnswer); });
      }
    }
    if (order == eAtOnceHeld) {
      EXPECT_EQ(seen.firstLoads, 1) << "two first loads of one driver object";
      EXPECT_TRUE(seen.secondWaited);
    }
    ASSERT_EQ(firstAnswer, 0);
    ASSERT_EQ(secondAnswer, 0);
    GDIDRIVER* driver = LoadedDriver();
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(ObjectOf(first)->GetDriver(), driver);
    EXPECT_EQ(ObjectOf(second)->GetDriver(), driver);
    EXPECT_EQ(driver->GetUserCount(), 2u);
    EXPECT_EQ(Connections(first), (std::vector<std::string>{one}));
    EXPECT_EQ(Connections(second), (std::vector<std::string>{two}));
    Exercise(first, "FuncOne", 3);
    Exercise(second, "FuncTwo", 4);
    auto leave = [&](GDIWorkSpace* workSpace) {
      gditest::COutputCapture output(STDOUT_FILENO);
      const int16_t unloaded = workSpace->GDICOUnloadDriver();
      const int16_t deleted = m_coordinator->GDICODeleteGDIWorkSpace(workSpace);
      output.Finish();
      EXPECT_EQ(unloaded, 0);
      EXPECT_EQ(deleted, 0);
    };
    leave(first);
    Exercise(second, "FuncTwo", 5);
    leave(second);
    EXPECT_EQ(LoadedDriver(), nullptr);
    EXPECT_FALSE(DriverMapped());
    EXPECT_EQ(DriverThreads(), 0u) << "a thread of the driver is left running";
  }
}

// A preparation that fails after its macro took the driver another
// workspace holds lets go of its own use only.
TEST_F(PrepareTest, AFailedPreparationLeavesTheDriverToTheWorkspaceHoldingIt) {
  const struct {
    const char* what;
    std::string text;
    int16_t code;
  } cases[] = {
      {"syntax error after the load", Load(kDriverA, "Run") + "[SLEEP] ;\n", -1029},
      {"refused connection", Load(kDriverA, "Run") +
                                 "[GDI_INITIATE] DRIVERINSTANCENAME: Run; [DCDDEF_BEGIN] VD: TestModule ( 100 ) "
                                 "[PARAMETER_BEGIN] <ST> { <C> szDeviceName[32]; <UL> ulMaxVDs; <L> lRefuse; "
                                 "<C> szExtension[32]; } TConnect; [PARAMETER_END] [DCDDEF_END] VDINSTANCENAME: "
                                 "Refused; TRANSITION-ID: 12; JOBID: 0; [BEGIN_SET_PARAMETER] lRefuse = -77; "
                                 "[END_SET_PARAMETER];\n",
       -1008},
  };
  GDIWorkSpace* holder = NewWorkSpace();
  ASSERT_NE(holder, nullptr);
  ASSERT_EQ(PrepareWith(holder, PrepareOwn("Held", "FuncHeld")), 0);
  GDIDRIVER* driver = LoadedDriver();
  ASSERT_NE(driver, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GDIWorkSpace* failing = NewWorkSpace();
    ASSERT_NE(failing, nullptr);
    EXPECT_EQ(PrepareWith(failing, c.text), c.code);
    EXPECT_EQ(LoadedDriver(), driver);
    Exercise(holder, "FuncHeld", 5);
    {
      gditest::COutputCapture output(STDOUT_FILENO);
      EXPECT_EQ(m_coordinator->GDICODeleteGDIWorkSpace(failing), 0);
    }
    Exercise(holder, "FuncHeld", 6);
  }
  {
    gditest::COutputCapture output(STDOUT_FILENO);
    EXPECT_EQ(holder->GDICOUnloadDriver(), 0);
  }
  EXPECT_EQ(LoadedDriver(), nullptr);
  EXPECT_FALSE(DriverMapped());
}

// The workspace's driver is set under the shared lock while another holder
// of that lock reads it. The extension stops right after it set the driver
// until a reader, woken without any other synchronisation, has read it, so
// that the thread sanitizer sees the two accesses side by side.
TEST_F(PrepareTest, ReadersOfTheDriverMeetItsSettingSafely) {
  GDIWorkSpace* workSpace = NewWorkSpace();
  ASSERT_NE(workSpace, nullptr);
  ASSERT_EQ(PrepareWith(workSpace, PrepareOwn("Read", "FuncRead")), 0);
  struct TGate {
    std::atomic<bool> set{false};
    std::atomic<bool> read{false};
  } gate;
  char identifier[256] = {};
  int16_t answered = -1;
  std::thread reader([&] {
    while (!gate.set.load(std::memory_order_relaxed)) std::this_thread::yield();
    answered = workSpace->GDICOGetIdentifier(&identifier);
    gate.read.store(true, std::memory_order_relaxed);
  });
  SetEngineTestHook(
      [](int32_t point, void*, void* context) {
        auto* g = static_cast<TGate*>(context);
        if (point != eTestPointWorkSpaceDriverSet) return;
        g->set.store(true, std::memory_order_relaxed);
        while (!g->read.load(std::memory_order_relaxed)) std::this_thread::yield();
      },
      &gate);
  EXPECT_EQ(Extend(workSpace, Load(kDriverA, "Run")), 0);
  SetEngineTestHook(nullptr, nullptr);
  reader.join();
  EXPECT_EQ(answered, 0);
  EXPECT_NE(std::string(identifier).find("libGdiTestDriverA.so"), std::string::npos);
}

// "ClearAllObject" deletes the engine's device functions of a connection
// while the application holds its own API objects of them: a function it
// made itself (with a communication object, its value, an operation and
// the member walk) and one the preparation made. Both roads to it: a macro
// of the extension runs the transitions up to "ClearAllObject" while the
// hold flag is clear, and, with the flag set, the transitions that the
// engine puts in front of a conclude of the connection (which the test
// driver then refuses, so that the connection stays; a macro run after a
// preparation skips its conclude items, so the test concludes through the
// engine). No object dangles: each answers -1021, and the connection
// deletes it with 0.
TEST_F(PrepareTest, ClearAllObjectLeavesTheApplicationsObjectsInvalidUntilItDeletesThem) {
  std::string clearAll;
  const struct {
    const char* name;
    int32_t id;
  } transitions[] = {{"EndDefinition", 12}, {"StartWorking", 14}, {"EndWorking", 15}, {"ClearAllObject", 17}};
  for (const auto& t : transitions) {
    const std::string at = std::string("VDINSTANCENAME: Control; DEVFUNCINSTANCENAME: Transitions; ") +
                           "OPERATIONINSTANCENAME: " + t.name + "; JOBID: 0;\n";
    clearAll += "[CREATEOPERATION] " + at + "[DCDDEF_BEGIN] OP: " + t.name + " ( 0 ; 2 ; " +
                std::to_string(t.id) +
                " ) [INPUTPARAMETER_BEGIN] <UL> ulVDHandle;\n[INPUTPARAMETER_END] [NO_OUTPUTPARAMETER] "
                "[DCDDEF_END];\n[GDI_EXECUTE] " +
                at + "[BEGIN_SET_PARAMETER] ulVDHandle = 11; [END_SET_PARAMETER];\n";
  }
  const struct {
    const char* what;
    bool holdFlag;
  } cases[] = {{"the macro runs the transitions, hold flag clear", false},
               {"the transitions in front of a conclude, hold flag set", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GDIWorkSpace* workSpace = NewWorkSpace();
    ASSERT_NE(workSpace, nullptr);
    const std::string vd = c.holdFlag ? "Held" : "Tester";
    ASSERT_EQ(PrepareWith(workSpace, c.holdFlag ? PrepareOwn(vd, "Func") : Prepare(m_device + "_clear")), 0);
    GDIDeviceConnectionIterator* connections = nullptr;
    ASSERT_EQ(workSpace->GDICOGetDeviceConnectionIterator(connections), 0);
    GDIDeviceConnection* connection = nullptr;
    ASSERT_EQ(connections->GDICOGetFirstItem(connection), 0);
    ASSERT_EQ(InstanceName(connection), vd);

    GDIERROR error{};
    GDIDeviceFunction* mine = nullptr;
    GDIComObject* value = nullptr;
    GDIOperation* run = nullptr;
    {
      gditest::COutputCapture output(STDOUT_FILENO);
      ASSERT_EQ(
          connection->GDICOCreateDeviceFunction("TestFunction", "Mine", nullptr, gdictSYNC, mine, &error), 0)
          << error.szText;
      ASSERT_EQ(mine->GDICOCreateComObject("value", "MyValue", gdictSYNC, value, &error), 0) << error.szText;
      ASSERT_EQ(mine->GDICOCreateOperation("run", "MyRun", run, &error), 0);
    }
    GDIDataBaseType* input = nullptr;
    ASSERT_EQ(value->GDICOGetInputParameterData(input), 0);
    ASSERT_EQ(static_cast<GDIDataLong*>(input)->GDIDATASetLongValue(5), 0);
    ASSERT_EQ(value->GDICOWrite(gdictSYNC, &error), 0) << error.szText;
    GDIComObjectIterator* members = nullptr;
    ASSERT_EQ(mine->GDICOGetComObjectIterator(members), 0);
    GDIDeviceFunction* prepared = nullptr;
    ASSERT_EQ(workSpace->GDICOGetDevFuncByName("Func", prepared), 0);

    if (c.holdFlag) {
      GDIComObject* script = nullptr;
      {
        gditest::COutputCapture output(STDOUT_FILENO);
        ASSERT_EQ(mine->GDICOCreateComObject("script", "MyScript", gdictSYNC, script, &error), 0)
            << error.szText;
      }
      GDIDataBaseType* record = nullptr;
      ASSERT_EQ(script->GDICOGetInputParameterData(record), 0);
      TestScriptRecord refusal{};
      std::strncpy(refusal.key, "vd.Conclude", sizeof refusal.key - 1);
      refusal.count = 1;
      refusal.actions[0] = -5;
      ASSERT_EQ(record->GDIDATASetValue(reinterpret_cast<unsigned char*>(&refusal)), 0);
      ASSERT_EQ(script->GDICOWrite(gdictSYNC, &error), 0) << error.szText;
      GDIDRIVER* driver = LoadedDriver();
      ASSERT_NE(driver, nullptr);
      VDCONNECTION* engineConnection = EngineConnection(driver, vd.c_str());
      ASSERT_NE(engineConnection, nullptr);
      gditest::COutputCapture output(STDOUT_FILENO);
      EXPECT_EQ(engineConnection->CloseVDConnection(0, &error), COCODE_DRIVER_ERROR);
      EXPECT_EQ(engineConnection->GetState(), 1) << "ClearAllObject ran";
    } else {
      EXPECT_EQ(Extend(workSpace, clearAll), 0);
    }

    char name[512] = {};
    EXPECT_EQ(mine->GDICOGetInstanceName(&name), COERR_INVALIDOBJECT);
    EXPECT_EQ(prepared->GDICOGetInstanceName(&name), COERR_INVALIDOBJECT);
    GDIComObject* found = nullptr;
    EXPECT_EQ(mine->GDICOGetComObjectByName("MyValue", found), COERR_INVALIDOBJECT);
    EXPECT_EQ(prepared->GDICOGetComObjectByName("Value", found), COERR_INVALIDOBJECT);
    EXPECT_EQ(value->GDICORead(gdictSYNC, &error), COERR_INVALIDOBJECT);
    EXPECT_EQ(value->GDICOWrite(gdictSYNC, &error), COERR_INVALIDOBJECT);
    EXPECT_EQ(static_cast<GDIDataLong*>(input)->GDIDATASetLongValue(6), COERR_INVALIDOBJECT);
    GDIDataBaseType* output = nullptr;
    EXPECT_EQ(value->GDICOGetOutputParameterData(output), COERR_INVALIDOBJECT);
    EXPECT_EQ(run->GDICOExecute(gdictSYNC, &error), COERR_INVALIDOBJECT);
    GDIComObject* item = nullptr;
    EXPECT_EQ(members->GDICOGetFirstItem(item), COERR_INVALIDOBJECT);
    GDIDeviceFunction* byName = nullptr;
    EXPECT_EQ(workSpace->GDICOGetDevFuncByName("Mine", byName), COERR_DEVFUNCNOTFOUND);

    EXPECT_EQ(connection->GDICODeleteDeviceFunction(gdictSYNC, mine, &error), 0);
    EXPECT_EQ(connection->GDICODeleteDeviceFunction(gdictSYNC, prepared, &error), 0);
    EXPECT_EQ(connection->GDICODeleteDeviceFunction(gdictSYNC, mine, &error), COERR_DEVFUNCNOTFOUND)
        << "a function deleted before";
    gditest::COutputCapture deleting(STDOUT_FILENO);
    EXPECT_EQ(m_coordinator->GDICODeleteGDIWorkSpace(workSpace), 0);
  }
}

}  // namespace
