// The coordinator's public classes on real driver libraries: workspaces
// and their walk, loading and unloading the test driver and the fake
// driver, the modules and their description items, driver identification,
// error texts, the driver version query, and device connections created,
// walked, identified, asked for status and deleted.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "DriverGates.h"
#include "EngineTestPoint.h"
#include "FakeDriverControl.h"
#include "GDIData.h"
#include "GDIDataBaseType_I.h"
#include "GDIDriver.h"
#include "GDIEngine.h"
#include "OutputCapture.h"
#include "RecordingEngineCallback.h"
#include "TestFiles.h"
#include "TolvDbAPI.h"
#include "TolvGDIObjAPI.h"

namespace {

// The answer of an iterator that has no further item, also to the first call on an empty list.
// Walks stop on any answer other than 0, so comparing the last answer with this value tells a
// regular end from a failed step.
constexpr int16_t kEnd = -3002;
constexpr int16_t kInvalidObject = -1021;
// Given for a workspace or connection pointer that is null or already deleted. The connection
// iterator of a workspace without a driver answers it too, where the module and function iterators
// answer kEnd.
constexpr int16_t kNotFound = -1007;
// What a workspace answers to calls that need a driver, both before a load and after a failed load
// or an unload.
constexpr int16_t kNoDriver = -1022;
// Given when a creation is handed a value object that an earlier creation took, or one that
// belongs to another module.
constexpr int16_t kDataNotFound = -1014;
// Upper bound for a wait between threads. A wait that is met returns at once, so this time is
// spent only when a test is about to fail.
constexpr auto kPatience = std::chrono::seconds(60);

std::string ApiFixture(const char* name) {
  return std::string(API_FIXTURES) + "/" + name;
}

// The description most loads here use. The path passes an "en_US" language, for which the matching
// testdriver_en_US.dit lies in the same fixture folder.
const std::string kDCD = ApiFixture("testdriver.dcd");

// An empty part is found in every text, so a case table can use "" to accept whatever text came
// back.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Only the "$" lines of what a load printed.
std::vector<std::string> DollarLines(const std::string& printed) {
  // Cuts the text at each newline and keeps the pieces that begin with "$ ", without the newline.
  // For "a\n$ b\n" the first piece is 0 to 1 and is dropped, the second is 2 to 5 and gives "$ b",
  // and begin is then 6, the size, which ends the loop.
  std::vector<std::string> lines;
  size_t begin = 0;
  while (begin < printed.size()) {
    size_t end = printed.find('\n', begin);
    // A last line without a newline reaches to the end of the text; begin then becomes size + 1,
    // which still ends the loop.
    if (end == std::string::npos) end = printed.size();
    // A line shorter than two characters compares unequal. The position is in range because the
    // loop condition keeps begin below the size.
    if (printed.compare(begin, 2, "$ ") == 0) lines.push_back(printed.substr(begin, end - begin));
    begin = end + 1;
  }
  return lines;
}

template <class TItem>
std::string IdentifierOf(TItem* item) {
  char identifier[256] = {};
  if (item == nullptr || item->GDICOGetIdentifier(&identifier) != 0) {
    return "<none>";
  }
  return identifier;
}

// The identifiers an iterator yields, and its answer at the end.
template <class TIterator, class TItem>
std::vector<std::string> Walk(TIterator* iterator, int16_t* end = nullptr) {
  std::vector<std::string> names;
  TItem* item = nullptr;
  // Asking for the first item starts the walk anew, so one iterator can be walked repeatedly,
  // whatever position an earlier search left it at.
  int16_t result = iterator->GDICOGetFirstItem(item);
  while (result == 0) {
    names.push_back(IdentifierOf(item));
    result = iterator->GDICOGetNextItem(item);
  }
  // Hands out the answer that stopped the loop. Callers compare it with kEnd to know that the list
  // is complete and not cut short by an error.
  if (end != nullptr) *end = result;
  return names;
}

// Gives each test its own coordinator and a fake driver put back to its initial state. Workspaces
// belong to the coordinator; tests hold plain pointers to them and to the modules and connections
// below them, which stop being valid when the workspace or its driver goes.
class WorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The coordinator later opens the same file by the same path. The loader then hands out the
    // library already mapped, so the control reached here steers the very driver instance that the
    // workspaces use.
    m_library = dlopen(FAKE_DRIVER, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(m_library, nullptr);
    // The exported function returns the control table; the trailing parentheses call it right
    // after the cast of the looked-up symbol.
    m_fake = reinterpret_cast<PFN_GdiFakeDriver_Control>(dlsym(m_library, "GdiFakeDriver_Control"))();
    // Results, holds and call counts live in the library and not in the fixture, so what an
    // earlier test set could otherwise still be in force.
    m_fake->reset();
  }

  void TearDown() override {
    // Several tests end with a workspace still loaded. The coordinator therefore goes first, while
    // the fake driver is still mapped through m_library; the control table came from that library
    // and must not be used after the dlclose.
    m_coordinator.reset();
    m_fake->reset();
    dlclose(m_library);
  }

  // A failed creation is recorded here but does not end the test, since the method returns a
  // value. Callers check the pointer with ASSERT_NE before using it.
  GDIWorkSpace* NewWorkSpace() {
    GDIWorkSpace* workSpace = nullptr;
    EXPECT_EQ(m_coordinator->GDICOCreateGDIWorkSpace(workSpace, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                     nullptr, nullptr, nullptr, 30000),
              0);
    return workSpace;
  }

  // A workspace with the driver loaded from the API's description.
  GDIWorkSpace* Loaded(const char* driver, std::string* printed = nullptr) {
    GDIWorkSpace* workSpace = NewWorkSpace();
    if (workSpace == nullptr) return nullptr;
    GDIERROR error{};
    gditest::COutputCapture output(STDOUT_FILENO);
    const int16_t result = workSpace->GDICOLoadDriver(kDCD.c_str(), driver, "en_US", &error, 1);
    // The capture ends before the expectation below, because GoogleTest reports failures on
    // standard output as well and the report would land in the captured text.
    const std::string text = output.Finish();
    if (printed != nullptr) *printed = text;
    EXPECT_EQ(result, 0) << error.szText;
    return result == 0 ? workSpace : nullptr;
  }

  // What a load of the description into a new workspace answered and
  // printed on standard output; the workspace is deleted again.
  struct TPrintedLoad {
    int16_t result = 0;
    std::string text;  // the error record's
    std::string printed;
  };
  // Each call uses a workspace of its own, so a table of cases can load the same driver again and
  // again without one case affecting the next.
  TPrintedLoad LoadPrinting(const std::string& dcd) {
    TPrintedLoad load;
    GDIWorkSpace* workSpace = NewWorkSpace();
    // The record then still says result 0, but NewWorkSpace has already marked the test as failed.
    if (workSpace == nullptr) return load;
    GDIERROR error{};
    gditest::COutputCapture output(STDOUT_FILENO);
    load.result = workSpace->GDICOLoadDriver(dcd.c_str(), TEST_DRIVER_A, "en_US", &error, 1);
    // Taken before the deletion below, so the text holds what the load printed and none of the
    // lines an unload prints.
    load.printed = output.Finish();
    load.text = error.szText;
    // Needed after a successful load too: the test driver refuses a second attach while the first
    // one's control device exists, so a workspace left here would make the next case fail.
    EXPECT_EQ(m_coordinator->GDICODeleteGDIWorkSpace(workSpace), 0);
    return load;
  }

  // The first item of an iterator with that identifier; null when there
  // is none.
  template <class TIterator, class TItem>
  static TItem* Find(TIterator* iterator, const std::string& name) {
    TItem* item = nullptr;
    for (int16_t r = iterator->GDICOGetFirstItem(item); r == 0; r = iterator->GDICOGetNextItem(item)) {
      if (IdentifierOf(item) == name) return item;
    }
    return nullptr;
  }

  // Null stands for both a failed iterator request and a name that is not in the list; callers
  // assert on the pointer.
  static DCDModule* Module(GDIWorkSpace* workSpace, const std::string& name) {
    DCDModuleIterator* modules = nullptr;
    return workSpace->GDICOGetDCDModuleIterator(modules) == 0
               ? Find<DCDModuleIterator, DCDModule>(modules, name)
               : nullptr;
  }

  static DCDDeviceFunction* FunctionType(DCDModule* module, const std::string& name) {
    DCDDevFuncIterator* types = nullptr;
    return module->GDICOGetDCDDevFuncIterator(types) == 0
               ? Find<DCDDevFuncIterator, DCDDeviceFunction>(types, name)
               : nullptr;
  }

  // A connection of the module with a device function whose attribute is
  // written and read and whose operation runs; the connection is
  // identified and deleted again.
  static void ExerciseConnection(DCDModule* module, int32_t value) {
    GDIDeviceConnection* connection = nullptr;
    GDIERROR error{};
    gditest::COutputCapture output(STDOUT_FILENO);
    // An empty name and null connecting data are both allowed; the module then chooses the
    // instance name itself.
    ASSERT_EQ(module->GDICOCreateDeviceConnection(gdictSYNC, "", nullptr, connection, &error), 0) << error.szText;
    GDIIDENT ident{};
    EXPECT_EQ(connection->GDICOVDIdentify(&ident, &error), 0) << error.szText;
    GDIDeviceFunction* function = nullptr;
    ASSERT_EQ(connection->GDICOCreateDeviceFunction("TestFunction", "Func", nullptr, gdictSYNC, function, &error), 0)
        << error.szText;
    GDIComObject* attribute = nullptr;
    ASSERT_EQ(function->GDICOCreateComObject("value", "v", gdictSYNC, attribute, &error), 0) << error.szText;
    GDIDataBaseType* input = nullptr;
    // The value to send is set in the attribute's own input parameter object, which GDICOWrite
    // uses afterwards. The cast below relies on this attribute carrying a long.
    ASSERT_EQ(attribute->GDICOGetInputParameterData(input), 0);
    ASSERT_EQ(static_cast<GDIDataLong*>(input)->GDIDATASetLongValue(value), 0);
    EXPECT_EQ(attribute->GDICOWrite(gdictSYNC, &error), 0) << error.szText;
    EXPECT_EQ(attribute->GDICORead(gdictSYNC, &error), 0) << error.szText;
    GDIOperation* run = nullptr;
    ASSERT_EQ(function->GDICOCreateOperation("run", "r", run, &error), 0);
    EXPECT_EQ(run->GDICOExecute(gdictSYNC, &error), 0) << error.szText;
    // The parent is asked for while the connection still exists, since it is the workspace that
    // deletes connections.
    GDIWorkSpace* workSpace = connection->GetParentObj();
    ASSERT_NE(workSpace, nullptr);
    EXPECT_EQ(workSpace->GDICODeleteDeviceConnection(connection, gdictSYNC, &error), 0) << error.szText;
  }

  // This handle keeps the fake driver mapped for the whole test, even when the coordinator has
  // closed its own use of it.
  void* m_library = nullptr;
  const FAKE_DRIVER_CONTROL* m_fake = nullptr;
  // Made with the fixture, before SetUp runs, and given up explicitly in TearDown and not by the
  // member's destruction, which would come after the dlclose.
  std::unique_ptr<GDICoordinator> m_coordinator = std::make_unique<GDICoordinator>();
};

TEST_F(WorkspaceTest, WorkspacesAreCreatedWalkedAndDeleted) {
  GDIWorkSpaceIterator* iterator = nullptr;
  // The iterator is fetched once, before any workspace exists, and used to the end of the test. It
  // has to follow the list as it changes and not a copy made at this moment.
  ASSERT_EQ(m_coordinator->GDICOGetGDIWorkSpaceIterator(iterator), 0);
  GDIWorkSpace* item = nullptr;
  EXPECT_EQ(iterator->GDICOGetFirstWorkSpace(item), kEnd);

  GDIWorkSpace* first = NewWorkSpace();
  GDIWorkSpace* second = NewWorkSpace();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(m_coordinator->GDICODeleteGDIWorkSpace(first), 0);

  // With the first of two workspaces deleted, the walk has to begin at the second and end right
  // behind it.
  ASSERT_EQ(iterator->GDICOGetFirstWorkSpace(item), 0);
  EXPECT_EQ(item, second);
  EXPECT_EQ(iterator->GDICOGetNextWorkSpace(item), kEnd);

  EXPECT_EQ(m_coordinator->GDICODeleteGDIWorkSpace(second), 0);
  // The pointer no longer names an object, so it serves only as a value to look up; the answer may
  // not depend on reading through it.
  EXPECT_EQ(m_coordinator->GDICODeleteGDIWorkSpace(second), kNotFound);
  EXPECT_EQ(m_coordinator->GDICODeleteGDIWorkSpace(nullptr), kNotFound);
  EXPECT_EQ(iterator->GDICOGetFirstWorkSpace(item), kEnd);

  uint16_t version[4] = {};
  m_coordinator->GDICOGetVersion(&version[0], &version[1], &version[2], &version[3]);
  // Main, sub and further numbers in the order of the four arguments: 1.5.9.0. The expected
  // numbers have to follow when the coordinator's version changes.
  EXPECT_EQ(std::vector<uint16_t>(version, version + 4), (std::vector<uint16_t>{1, 5, 9, 0}));
}

// The coordinator log follows a workspace's deletion and unload step by
// step, and a device connection's creation failure with its module.
TEST_F(WorkspaceTest, TheCoordinatorLogFollowsDeletionsAndUnloads) {
  gditest::CTempDir dir("gdi_api_");
  const std::string path = dir.File("monitor.log");
  // Started before the load so that the failing creation and all of the deletion fall inside the
  // logged time.
  m_coordinator->GDICOStartMonitor(path.c_str());
  GDIWorkSpace* workSpace = Loaded(FAKE_DRIVER);
  ASSERT_NE(workSpace, nullptr);
  DCDModule* module = Module(workSpace, "TestModule");
  ASSERT_NE(module, nullptr);
  // Makes the fake driver answer -1 with qualifier 4, grade 20 and code 0. The creation turns this
  // into -1008 for the caller and names the module in the log.
  m_fake->setResult(-1, 4, 20, 0, nullptr);
  GDIDeviceConnection* connection = nullptr;
  GDIERROR error{};
  {
    gditest::COutputCapture output(STDOUT_FILENO);
    EXPECT_EQ(module->GDICOCreateDeviceConnection(gdictSYNC, "refused", nullptr, connection, &error), -1008);
  }
  // The refusal has to be lifted before the workspace goes, as its unload calls the same driver
  // and would get the refusal too.
  m_fake->setResult(0, 0, 0, 0, nullptr);
  {
    gditest::COutputCapture output(STDOUT_FILENO);
    EXPECT_EQ(m_coordinator->GDICODeleteGDIWorkSpace(workSpace), 0);
  }
  // This second deletion is there for the log: it produces the not-found line that is the last one
  // looked for below.
  EXPECT_EQ(m_coordinator->GDICODeleteGDIWorkSpace(workSpace), kNotFound);
  // The monitor is stopped before the file is read, so that the text is complete.
  m_coordinator->GDICOStopMonitor();
  const std::string log = gditest::ReadFile(path);
  for (const char* line :
       {"Error->Module:TestModule", "GDICoordinator_I::GDICODeleteGDIWorkSpace - Start -> ...",
        "GDICoordinator_I::GDICODeleteGDIWorkSpace - m_GDIWorkSpace.CountElements() = 1",
        "GDICoordinator_I::GDICODeleteGDIWorkSpace - delete Record(i=0) Start -> ...",
        "GDIWorkSpace_I::GDICOUnloadDriver - Delete of all modules - Start -> ...",
        "GDIWorkSpace_I::GDICOUnloadDriver - m_pDriver->CloseDriver - End   <- ok",
        "GDIWorkSpace_I::GDICOUnloadDriver - deleting of driver object successful",
        "GDICoordinator_I::GDICODeleteGDIWorkSpace - m_GDIWorkSpace.Delete(i=0,Record) End   <-",
        "GDICoordinator_I::GDICODeleteGDIWorkSpace - End   <- CO_OK",
        "GDICoordinator_I::GDICODeleteGDIWorkSpace - End   <- GDICO_ERROR_DEVCONNECTIONNOTFOUND "
        "(m_GDIWorkSpace.UnLockMemory())"}) {
    EXPECT_TRUE(Contains(log, line)) << line << "\n" << log;
  }
  // The loop above showed only that the lines are there, in any order. These comparisons fix the
  // nesting: the record's deletion starts before the modules go, and the driver object is gone
  // before the record's deletion ends.
  EXPECT_LT(log.find("delete Record(i=0) Start"), log.find("Delete of all modules - Start"));
  EXPECT_LT(log.find("deleting of driver object successful"), log.find("delete Record(i=0) End"));
}

// Without a driver the calls fall into three groups: those that need one answer kNoDriver, the
// lists of functions and modules are simply empty, and connections are not found.
TEST_F(WorkspaceTest, AWorkspaceWithoutDriverAnswersAsOne) {
  GDIWorkSpace* workSpace = NewWorkSpace();
  ASSERT_NE(workSpace, nullptr);
  char identifier[256] = {};
  EXPECT_EQ(workSpace->GDICOGetIdentifier(&identifier), kNoDriver);
  GDIIDENT ident{};
  GDIERROR error{};
  EXPECT_EQ(workSpace->GDICODriverIdentify(&ident, &error), kNoDriver);
  GDIDITERRORPARAMETER parameter{};
  EXPECT_EQ(workSpace->GDICOGetGDIError(parameter, &error), kNoDriver);
  EXPECT_EQ(workSpace->GDICODeleteDeviceConnection(nullptr, gdictSYNC, &error), kNotFound);
  // Unloading when nothing is loaded counts as done and is no error.
  EXPECT_EQ(workSpace->GDICOUnloadDriver(), 0);

  GDIDeviceConnectionIterator* connections = nullptr;
  ASSERT_EQ(workSpace->GDICOGetDeviceConnectionIterator(connections), 0);
  GDIDeviceConnection* connection = nullptr;
  // This differs from a loaded driver without connections, for which the same iterator answers
  // kEnd. Callers can tell the two situations apart by it.
  EXPECT_EQ(connections->GDICOGetFirstItem(connection), kNotFound);
  EXPECT_EQ(connections->GDICOGetNextItem(connection), kNotFound);
  GDIDevFuncIterator* functions = nullptr;
  ASSERT_EQ(workSpace->GDICOGetDevFuncIterator(functions), 0);
  GDIDeviceFunction* function = nullptr;
  EXPECT_EQ(functions->GDICOGetFirstItem(function), kEnd);
  DCDModuleIterator* modules = nullptr;
  ASSERT_EQ(workSpace->GDICOGetDCDModuleIterator(modules), 0);
  DCDModule* module = nullptr;
  EXPECT_EQ(modules->GDICOGetFirstItem(module), kEnd);
}

// Goes down the whole tree that a load builds: workspace, modules, function types, and for one
// function type its communication objects and operations, each with its identifier and its place
// in the list.
TEST_F(WorkspaceTest, LoadingBuildsTheModulesAndTheirDescription) {
  std::string printed;
  GDIWorkSpace* workSpace = Loaded(TEST_DRIVER_A, &printed);
  ASSERT_NE(workSpace, nullptr);
  EXPECT_TRUE(Contains(
      printed, "# Load GDIDriver <" + std::string(TEST_DRIVER_A) + "> / <" + kDCD + "> successful.\n"))
      << printed;
  char identifier[256] = {};
  // The identifier of a workspace is the driver path exactly as it was passed to the load.
  ASSERT_EQ(workSpace->GDICOGetIdentifier(&identifier), 0);
  EXPECT_STREQ(identifier, TEST_DRIVER_A);

  DCDModuleIterator* modules = nullptr;
  ASSERT_EQ(workSpace->GDICOGetDCDModuleIterator(modules), 0);
  int16_t end = 0;
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // arguments.
  EXPECT_EQ((Walk<DCDModuleIterator, DCDModule>(modules, &end)),
            (std::vector<std::string>{"Control", "TestModule"}));
  EXPECT_EQ(end, kEnd);

  DCDModule* testModule = Module(workSpace, "TestModule");
  ASSERT_NE(testModule, nullptr);
  DCDDevFuncIterator* types = nullptr;
  ASSERT_EQ(testModule->GDICOGetDCDDevFuncIterator(types), 0);
  EXPECT_EQ((Walk<DCDDevFuncIterator, DCDDeviceFunction>(types, &end)),
            (std::vector<std::string>{"TestFunction", "TestDynamic"}));
  EXPECT_EQ(end, kEnd);
  // The list is made once: a second walk hands out the same items.
  DCDDeviceFunction* firstType = nullptr;
  ASSERT_EQ(types->GDICOGetFirstItem(firstType), 0);
  DCDDeviceFunction* again = nullptr;
  ASSERT_EQ(types->GDICOGetFirstItem(again), 0);
  EXPECT_EQ(firstType, again);

  DCDDeviceFunction* testFunction = FunctionType(testModule, "TestFunction");
  ASSERT_NE(testFunction, nullptr);
  DCDComObjectIterator* comObjects = nullptr;
  ASSERT_EQ(testFunction->GDICOGetDCDComObjIterator(comObjects), 0);
  DCDComObjectIterator* sameComObjects = nullptr;
  ASSERT_EQ(testFunction->GDICOGetDCDComObjIterator(sameComObjects), 0);
  // The iterator itself belongs to the function type and is handed out again, so callers neither
  // own nor delete it, and two users of it share one position.
  EXPECT_EQ(comObjects, sameComObjects);
  struct TExpected {
    std::string name;
    COMOBJECTTYPE type;
    GDIACCRIGHTS rights;
  };
  const std::vector<TExpected> expected = {{"value", gdicot_Attribute, gdiarReadWrite},
                                           {"serial", gdicot_Attribute, gdiarReadOnly},
                                           {"gain", gdicot_Parameter, gdiarReadWrite},
                                           {"script", gdicot_Attribute, gdiarReadWrite}};
  DCDComObject* comObject = nullptr;
  // The answer of each step is carried into the next round and asserted there. After the fourth
  // entry it must be kEnd, so the loop proves the number of objects as well as their order.
  int16_t result = comObjects->GDICOGetFirstItem(comObject);
  for (const TExpected& e : expected) {
    ASSERT_EQ(result, 0) << e.name;
    EXPECT_EQ(IdentifierOf(comObject), e.name);
    // Both start values differ from what the first entry expects (an attribute, readable and
    // writable), so a call that answered 0 but filled in nothing would be noticed at once.
    COMOBJECTTYPE type = gdicot_Parameter;
    GDIACCRIGHTS rights = gdiarReadOnly;
    ASSERT_EQ(comObject->GDICOGetProperties(&type, &rights), 0);
    EXPECT_EQ(type, e.type) << e.name;
    EXPECT_EQ(rights, e.rights) << e.name;
    result = comObjects->GDICOGetNextItem(comObject);
  }
  EXPECT_EQ(result, kEnd);

  DCDOperationIterator* operations = nullptr;
  ASSERT_EQ(testFunction->GDICOGetDCDOperationIterator(operations), 0);
  EXPECT_EQ((Walk<DCDOperationIterator, DCDOperation>(operations, &end)),
            (std::vector<std::string>{"run", "startCycle"}));
  EXPECT_EQ(end, kEnd);

  // An interface that declares nothing walks as empty.
  DCDDeviceFunction* baseFunction = FunctionType(Module(workSpace, "Control"), "fnDeviceBaseFct");
  ASSERT_NE(baseFunction, nullptr);
  // The variable is pointed at the other function type's iterator here; the earlier iterator stays
  // with its own function type.
  ASSERT_EQ(baseFunction->GDICOGetDCDComObjIterator(comObjects), 0);
  EXPECT_EQ(comObjects->GDICOGetFirstItem(comObject), kEnd);
  ASSERT_EQ(baseFunction->GDICOGetDCDOperationIterator(operations), 0);
  DCDOperation* operation = nullptr;
  EXPECT_EQ(operations->GDICOGetFirstItem(operation), kEnd);
}

// Asks for texts without any failed call before it: the qualifier, grade and code are given by
// hand and looked up in the loaded driver's texts.
TEST_F(WorkspaceTest, ErrorTextsComeFromTheDriversDescription) {
  GDIWorkSpace* workSpace = Loaded(TEST_DRIVER_A);
  ASSERT_NE(workSpace, nullptr);
  GDIERROR error{};
  struct TCase {
    int16_t qual, grade, code;
    std::vector<std::string> insertions;
    int32_t returnCode;
    std::string text;
  };
  // The text for 4, 20, 7 has two places to fill. With "3" and "TestModule_1" both are filled;
  // with "3" alone the second stays empty, which leaves two spaces in "of  is". An unknown
  // qualifier still gives return code -1, with an empty text, and all zeros mean no error.
  const TCase cases[] = {
      {0, 0, 0, {}, 0, ""},
      {4, 20, 0, {}, -1, "Test module error."},
      {4, 20, 7, {"3", "TestModule_1"}, -1, "Channel 3 of TestModule_1 is out of range."},
      {4, 20, 7, {"3"}, -1, "Channel 3 of  is out of range."},
      {1, 20, 7, {}, -1, ""},
  };
  for (const TCase& c : cases) {
    // Zeroed first, because insertions that are not given have to read as empty texts.
    GDIDITERRORPARAMETER parameter{};
    parameter.iQual = c.qual;
    parameter.iGrade = c.grade;
    parameter.iCode = c.code;
    size_t at = 0;
    for (const std::string& insertion : c.insertions) {
      // Insertions lie one behind the other, each with its terminating zero. For "3" and
      // "TestModule_1" the first takes 2 bytes and the second 13, starting at offset 2, which
      // leaves at at 15.
      std::memcpy(parameter.szParameter + at, insertion.c_str(), insertion.size() + 1);
      at += insertion.size() + 1;
    }
    // A pattern in every byte shows that the call writes the fields itself, also the zeros and the
    // empty text, and does not rely on a cleared record.
    std::memset(&error, 0x5A, sizeof error);
    // The call's own answer is 0 even where the record it fills reports -1: one tells whether the
    // lookup worked, the other is the error being described.
    ASSERT_EQ(workSpace->GDICOGetGDIError(parameter, &error), 0);
    EXPECT_EQ(error.Returncode, c.returnCode) << c.qual;
    EXPECT_EQ(error.iQual, c.qual);
    EXPECT_EQ(error.iGrade, c.grade);
    EXPECT_EQ(error.iCode, c.code);
    EXPECT_EQ(std::string(error.szText), c.text);
  }

  // Insertion texts that fill the whole field end inside it.
  GDIDITERRORPARAMETER full{};
  full.iQual = 4;
  full.iGrade = 20;
  full.iCode = 7;
  // No terminating zero is left anywhere in the field, so reading the insertions must stop at the
  // field's size. The result has to be cut to the error text's size with room for its zero.
  std::memset(full.szParameter, 'x', sizeof full.szParameter);
  ASSERT_EQ(workSpace->GDICOGetGDIError(full, &error), 0);
  EXPECT_EQ(std::strlen(error.szText), sizeof error.szText - 1);
}

TEST_F(WorkspaceTest, FailedLoadsLeaveNoDriver) {
  struct TCase {
    std::string dcd;
    int16_t result;
    std::string textPart;
  };
  // One description parses but lacks modules, the other fails in the parser, so the load ends at
  // two different stages. The empty text part accepts any error text for the first.
  const TCase cases[] = {
      {ApiFixture("testdriver_nomodules.dcd"), -1027, ""},
      {std::string(DCD_FIXTURES) + "/level2_syntax.dcd", -209, "syntactical incorrect"},
  };
  for (const TCase& c : cases) {
    GDIWorkSpace* workSpace = NewWorkSpace();
    ASSERT_NE(workSpace, nullptr);
    GDIERROR error{};
    gditest::COutputCapture output(STDOUT_FILENO);
    const int16_t result = workSpace->GDICOLoadDriver(c.dcd.c_str(), TEST_DRIVER_A, "en_US", &error, 1);
    // Ends the capture before the expectations, so that their reports stay visible.
    output.Finish();
    EXPECT_EQ(result, c.result) << c.dcd;
    EXPECT_TRUE(Contains(error.szText, c.textPart)) << error.szText;
    char identifier[256] = {};
    // A failed load has to leave the workspace as it was before: no identifier, no error texts,
    // and no driver object in the engine under the file's name.
    EXPECT_EQ(workSpace->GDICOGetIdentifier(&identifier), kNoDriver) << c.dcd;
    GDIDITERRORPARAMETER parameter{};
    EXPECT_EQ(workSpace->GDICOGetGDIError(parameter, &error), kNoDriver);
    GDIENGINE engine;
    // An engine object made here looks up the same drivers that the coordinator loads; the test of
    // a second load relies on it finding one that is loaded.
    EXPECT_EQ(engine.FindDriverByName(STRING(TEST_DRIVER_A)), nullptr) << c.dcd;
    // The workspace itself outlives the failed load and is still an ordinary entry in the
    // coordinator's list.
    EXPECT_EQ(m_coordinator->GDICODeleteGDIWorkSpace(workSpace), 0);
  }
}

// A description that does not parse says, after its status text, where in
// the user's own files the parse went wrong: the line of the token at which
// it stopped (in the included file when the fault is there), the end of the
// file, the file alone for a fault found once the whole file was read, or a
// comment that was never closed and swallowed the rest of its file. A
// comment that swallows the rest of its file fails the load also where what
// is left parses (between whole declarations, after the last one). The
// preprocessor's private copy is never named, the error record keeps the
// status text alone, and the macro road prints neither line.
TEST_F(WorkspaceTest, DCDErrorsSayWhereTheyAre) {
  gditest::CTempDir folder;
  ASSERT_FALSE(folder.Path().empty());
  const std::string main = folder.File("main.dcd");
  const std::string part = folder.File("part.dcd");
  const std::string stopped = ", where the parse stopped (the fault may also be on a line before it)";
  const std::string neverClosed = " is never closed; the error above may follow from it";
  // The test driver's own description, which loads: cut in two before its
  // modules, and the number of its lines.
  const std::string whole = gditest::ReadFile(kDCD);
  const size_t modulesAt = whole.find("// The control virtual device");
  ASSERT_NE(modulesAt, std::string::npos);
  const std::string declarations = whole.substr(0, modulesAt);
  const std::string modules = whole.substr(modulesAt);
  // Counting newlines gives the number of lines because the file ends with one. Text appended to
  // it starts on lineCount + 1.
  const auto lineCount = static_cast<size_t>(std::count(whole.begin(), whole.end(), '\n'));
  // The DIT is looked for beside the description, so it is copied there; otherwise its absence
  // could be what fails the load of a description that is otherwise whole.
  ASSERT_TRUE(
      std::filesystem::copy_file(ApiFixture("testdriver_en_US.dit"), folder.File("testdriver_en_US.dit")));
  struct TCase {
    const char* name;
    std::string mainText;
    std::string partText;  // part.dcd beside main.dcd; none when empty
    std::string status;    // the status text: the first "$" line and the error record
    std::string place;     // the "$" line after it; none when empty
  };
  const TCase cases[] = {
      {"syntax error in the main file",
       "#define GDI_DCD_VER 0x404\n"
       "typedef struct {\n"
       "  char szFactory[32];\n"
       "  char szDriverName[32];\n"
       "} A_HEADER;\n"
       "const A_HEADER Header = {\n"
       "  szFactory = \"Workshop Test\"\n"
       "  szDriverName = \"GdiTestDriver\"\n"
       "};\n",
       "", "parse error: \"szDriverName\" is syntactical incorrect.", "at line 8 of " + main + stopped},
      {"syntax error in an included file",
       "#define GDI_DCD_VER 0x404\n"
       "typedef long TBefore;\n"
       "#include <part.dcd>\n"
       "typedef long TAfter;\n",
       "// A module without its function ID.\n"
       "typedef long TPart;\n"
       "module Broken {\n"
       "} ;\n",
       "parse error: \";\" is syntactical incorrect.", "at line 4 of " + part + stopped},
      {"missing closing brace",
       "#define GDI_DCD_VER 0x404\n"
       "module TestModule {\n"
       "  interface TestFunction {\n"
       "    attribute long value;\n"
       "  } ::Id(200);\n"
       "\n",
       "", "parse error: \";\" is syntactical incorrect.",
       "at the end of " + main + ", where the parse stopped (the fault is on a line before it)"},
      {"unterminated comment",
       "#define GDI_DCD_VER 0x404\n"
       "module TestModule {\n"
       "  /* The test function,\n"
       "  interface TestFunction {\n"
       "    attribute long value;\n"
       "  } ::Id(200);\n"
       "} ::Id(100);\n",
       "", "parse error: \"{\" is syntactical incorrect.",
       "a comment opened at line 3 of " + main + " is never closed; the error above may follow from it"},
      {"unterminated comment in an included file",
       "#define GDI_DCD_VER 0x404\n"
       "#include <part.dcd>\n"
       "typedef long TAfter;\n",
       "module TestModule {\n"
       "  interface TestFunction {\n"
       "    attribute long value; /* the end of the interface\n"
       "  } ::Id(200);\n"
       "} ::Id(100);\n",
       "parse error: \"typedef\" is syntactical incorrect.",
       "a comment opened at line 3 of " + part + " is never closed; the error above may follow from it"},
      {"unterminated comment in an included file, between whole declarations",
       declarations + "#include <part.dcd>\n" + modules,
       "typedef long TPartFirst;\n"
       "/* what follows is lost\n"
       "typedef long TPartSecond;\n",
       "EOF in comment", "a comment opened at line 2 of " + part + neverClosed},
      {"unterminated comment after the main file's last declaration", whole + "/* never closed\n", "",
       "EOF in comment",
       "a comment opened at line " + std::to_string(lineCount + 1) + " of " + main + neverClosed},
      {"fault before an unterminated comment",
       "#define GDI_DCD_VER 0x404\n"
       "typedef long TFirst\n"
       "typedef long TSecond;\n"
       "/* never closed\n",
       "", "parse error: \"typedef\" is syntactical incorrect.", "at line 3 of " + main + stopped},
      {"missing include",
       "#define GDI_DCD_VER 0x404\n"
       "typedef long TBefore;\n"
       "#include <absent.dcd>\n"
       "typedef long TAfter;\n",
       "", "Include file " + folder.File("absent.dcd") + " was not found.", "at line 3 of " + main + stopped},
      {"name defined twice",
       "#define GDI_DCD_VER 0x404\n"
       "typedef long TwiceUsed;\n"
       "const long TwiceUsed = 1;\n",
       "", "Identifier TwiceUsed is already defined.", "at line 3 of " + main + stopped},
      {"fault of the whole description",
       "#define GDI_DCD_VER 0x404\n"
       "typedef long TOnly;\n",
       "", "DeviceBaseFct is not available.",
       "in " + main + ", found after the whole file was read (no line can be named)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Part.dcd of an earlier case may still be there; a missing file is not an error for this
    // call.
    std::filesystem::remove(part);
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the load reads it.
    std::ofstream(main, std::ios::trunc) << c.mainText;
    if (!c.partText.empty()) std::ofstream(part) << c.partText;
    // The whole list of "$" lines is compared, so an additional line fails the test as well as a
    // missing one.
    std::vector<std::string> expected{"$ " + c.status};
    if (!c.place.empty()) expected.push_back("$ " + c.place);

    const TPrintedLoad load = LoadPrinting(main);
    EXPECT_EQ(load.result, -209);
    EXPECT_EQ(load.text, c.status);
    EXPECT_EQ(DollarLines(load.printed), expected) << load.printed;
    EXPECT_EQ(Contains(load.printed, "EOF in comment\n"), Contains(c.name, "unterminated comment"))
        << load.printed;

    GDIENGINE engine;
    // Loads the same broken description straight through the engine, as a macro run does, without
    // a workspace. The answer is the same -209, but the "$" lines belong to the coordinator's way
    // of loading.
    GDIDRIVER* driver = engine.CreateGDIDriver(STRING(TEST_DRIVER_A), true);
    ASSERT_NE(driver, nullptr);
    GDIERROR error{};
    gditest::COutputCapture macroOutput(STDOUT_FILENO);
    EXPECT_EQ(driver->LoadDriverWithDCD(STRING(main.c_str()), STRING(TEST_DRIVER_A), STRING("en_US"), nullptr,
                                        30000, 0, &error),
              -209);
    const std::string macroPrinted = macroOutput.Finish();
    EXPECT_EQ(DollarLines(macroPrinted), std::vector<std::string>()) << macroPrinted;
    // This driver was made by the test and belongs to no workspace, so nothing else would remove
    // it before the next case loads the file.
    engine.DeleteGDIDriver(driver);
  }

  // A description that cannot be reached has no place to name.
  const std::string absent = folder.File("absent-main.dcd");
  const TPrintedLoad load = LoadPrinting(absent);
  EXPECT_EQ(load.result, -209);
  // The list has exactly one entry: the status text already names the file, and no second line
  // with a place follows it.
  EXPECT_EQ(DollarLines(load.printed), std::vector<std::string>{"$ Could not access the file: " + absent})
      << load.printed;
}

// A DIT in text form that does not read fails the load with -5005 and
// says, as a description's errors do, the status text and where in the DIT
// file: the line at which a syntax error stopped the parse, or the line
// where a comment began that the file never closes (which swallowed the
// rest of the file, also where what is left reads).
TEST_F(WorkspaceTest, DITErrorsSayWhereTheyAre) {
  gditest::CTempDir folder;
  ASSERT_FALSE(folder.Path().empty());
  const std::string dcd = folder.File("testdriver.dcd");
  const std::string dit = folder.File("testdriver_en_US.dit");
  // The description is copied so that the DIT beside it is the one each case writes, and the
  // fixture's own DIT is not read.
  ASSERT_TRUE(std::filesystem::copy_file(kDCD, dcd));
  const std::string neverClosed = " is never closed; the error above may follow from it";
  const std::string stopped = ", where the parse stopped (the fault may also be on a line before it)";
  const std::string declaration =
      "Declaration\n"        // 1
      "  20: TestModule;\n"  // 2
      "  21: Other;\n"       // 3
      "End_Declaration;\n";  // 4
  const std::string testModule =
      "TestModule\n"                    // 5
      "  Error\n"                       // 6
      "    1: 'Test module error.';\n"  // 7
      "  End_Error;\n"                  // 8
      "End_TestModule;\n";              // 9
  const std::string other =
      "Other\n"                  // 10
      "  Text\n"                 // 11
      "    1: 'Other text.';\n"  // 12
      "  End_Text;\n"            // 13
      "End_Other;\n";            // 14
  // Declaration, first area and second area take 4, 5 and 5 lines. The numbers behind the strings
  // count on through all three, and the places expected below depend on them.
  const std::string whole = declaration + testModule + other;
  struct TCase {
    const char* name;
    std::string text;
    int16_t result;
    std::string status;  // the first "$" line and the error record
    std::string place;   // the "$" line after it
  };
  const TCase cases[] = {
      {"the whole file", whole, 0, "", ""},
      {"a comment closed", declaration + "/* the areas\n */\n" + testModule + other, 0, "", ""},
      {"a comment that never closes at the end", whole + "/* never closed\n", -5005, "EOF in comment",
       "a comment opened at line 15 of " + dit + neverClosed},
      {"a comment that never closes between two areas",
       whole.substr(0, whole.find("Other\n  Text")) + "/* never closed\n" + other, -5005, "EOF in comment",
       "a comment opened at line 10 of " + dit + neverClosed},
      {"a comment that never closes inside an area",
       declaration + "TestModule\n  Error /* never closed\n" + testModule.substr(testModule.find("    1:")) +
           other,
       -5005, "parse error: \"\" is syntactical incorrect.",
       "a comment opened at line 6 of " + dit + neverClosed},
      {"a syntax error",
       declaration + "TestModule\n  Error\n    1 'Test module error.';\n" +
           testModule.substr(testModule.find("  End_Error")) + other,
       -5005, "parse error: \"Test module error.\" is syntactical incorrect.",
       "at line 7 of " + dit + stopped},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(dit, std::ios::trunc) << c.text;
    const TPrintedLoad load = LoadPrinting(dcd);
    EXPECT_EQ(load.result, c.result) << load.printed;
    EXPECT_EQ(Contains(load.printed, "EOF in comment\n"), Contains(c.name, "never closes")) << load.printed;
    if (c.result == 0) {
      // A DIT that reads prints no "$" line at all, also when it contains a comment that is
      // properly closed.
      EXPECT_EQ(DollarLines(load.printed), std::vector<std::string>()) << load.printed;
    } else {
      EXPECT_EQ(load.text, c.status);
      EXPECT_EQ(DollarLines(load.printed), (std::vector<std::string>{"$ " + c.status, "$ " + c.place}))
          << load.printed;
    }
  }
}

TEST_F(WorkspaceTest, ASecondLoadUnloadsTheFirstDriver) {
  GDIWorkSpace* workSpace = Loaded(TEST_DRIVER_A);
  ASSERT_NE(workSpace, nullptr);
  // Looked up to show that the first load had built its tree. The pointer is not used after the
  // second load, which deletes the old modules.
  DCDModule* before = Module(workSpace, "TestModule");
  ASSERT_NE(before, nullptr);
  GDIERROR error{};
  gditest::COutputCapture output(STDOUT_FILENO);
  const int16_t loaded = workSpace->GDICOLoadDriver(kDCD.c_str(), TEST_DRIVER_B, "en_US", &error, 1);
  const std::string printed = output.Finish();
  ASSERT_EQ(loaded, 0) << error.szText;
  // Both lines come from one call. Their positions in the output show that the old driver is gone
  // before the new one is reported as loaded.
  const size_t unloaded = printed.find("# Unload GDIDriver successful.\n");
  const size_t loadLine = printed.find("# Load GDIDriver <" + std::string(TEST_DRIVER_B));
  ASSERT_NE(unloaded, std::string::npos) << printed;
  ASSERT_NE(loadLine, std::string::npos) << printed;
  EXPECT_LT(unloaded, loadLine);
  GDIENGINE engine;
  // The lookup by name proves that the first driver has left the engine and is not merely hidden
  // behind the second.
  EXPECT_EQ(engine.FindDriverByName(STRING(TEST_DRIVER_A)), nullptr);
  EXPECT_NE(engine.FindDriverByName(STRING(TEST_DRIVER_B)), nullptr);
  char identifier[256] = {};
  ASSERT_EQ(workSpace->GDICOGetIdentifier(&identifier), 0);
  EXPECT_STREQ(identifier, TEST_DRIVER_B);
  DCDModuleIterator* modules = nullptr;
  ASSERT_EQ(workSpace->GDICOGetDCDModuleIterator(modules), 0);
  // The names are the same for both drivers because both loads read the same description; the
  // iterator must show them once and not twice.
  EXPECT_EQ((Walk<DCDModuleIterator, DCDModule>(modules)),
            (std::vector<std::string>{"Control", "TestModule"}));
}

// Two workspaces never share a driver object, also for one driver file:
// the driver takes a second attach, and whichever workspace goes first, the
// other keeps working with its driver.
TEST_F(WorkspaceTest, WorkspacesLoadingOneFileHaveADriverEach) {
  // Both orders are tried, because the driver that attached first and the one that came second
  // could depend on each other in different ways.
  for (const bool firstGoesFirst : {true, false}) {
    SCOPED_TRACE(firstGoesFirst ? "the first goes first" : "the second goes first");
    // Sets the call counts back to zero, so that two attaches are the right number in the second
    // round as well.
    m_fake->reset();
    GDIWorkSpace* first = Loaded(FAKE_DRIVER);
    GDIWorkSpace* second = Loaded(FAKE_DRIVER);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(m_fake->callCount("GDI_Attach"), 2u);
    GDIWorkSpace* going = firstGoesFirst ? first : second;
    GDIWorkSpace* staying = firstGoesFirst ? second : first;
    {
      gditest::COutputCapture output(STDOUT_FILENO);
      EXPECT_EQ(m_coordinator->GDICODeleteGDIWorkSpace(going), 0);
    }
    char identifier[256] = {};
    ASSERT_EQ(staying->GDICOGetIdentifier(&identifier), 0);
    EXPECT_STREQ(identifier, FAKE_DRIVER);
    DCDModule* module = Module(staying, "TestModule");
    ASSERT_NE(module, nullptr);
    GDIIDENT ident{};
    GDIERROR error{};
    EXPECT_EQ(staying->GDICODriverIdentify(&ident, &error), 0) << "its driver is still loaded";
    // Goes beyond identification: the remaining driver must still open a connection, move data and
    // run an operation after the other one detached.
    ExerciseConnection(module, 31);
    gditest::COutputCapture output(STDOUT_FILENO);
    EXPECT_EQ(m_coordinator->GDICODeleteGDIWorkSpace(staying), 0);
  }
}

// A driver that refuses a second attach (the test driver, while its
// control virtual device exists) fails the second load and leaves the
// first workspace as it was.
TEST_F(WorkspaceTest, ARefusedSecondAttachLeavesTheFirstWorkspaceAlone) {
  GDIWorkSpace* first = Loaded(TEST_DRIVER_A);
  ASSERT_NE(first, nullptr);
  GDIWorkSpace* second = NewWorkSpace();
  ASSERT_NE(second, nullptr);
  GDIERROR error{};
  {
    gditest::COutputCapture output(STDOUT_FILENO);
    // The refusal of the driver's attach reaches the caller as -1024, and the second workspace is
    // left without a driver.
    EXPECT_EQ(second->GDICOLoadDriver(kDCD.c_str(), TEST_DRIVER_A, "en_US", &error, 1), -1024);
  }
  char identifier[256] = {};
  EXPECT_EQ(second->GDICOGetIdentifier(&identifier), kNoDriver);
  GDIIDENT ident{};
  EXPECT_EQ(first->GDICODriverIdentify(&ident, &error), 0) << error.szText;
  DCDModule* module = Module(first, "TestModule");
  ASSERT_NE(module, nullptr);
  // Proves that the failed attach did not tear down anything the first workspace's driver uses,
  // such as its control device.
  ExerciseConnection(module, 32);
  gditest::COutputCapture output(STDOUT_FILENO);
  EXPECT_EQ(m_coordinator->GDICODeleteGDIWorkSpace(first), 0);
  // The process's memory map names every mapped file, so the missing name shows that the failed
  // second load left no use of the library behind.
  EXPECT_EQ(gditest::ReadFile("/proc/self/maps").find("libGdiTestDriverA.so"), std::string::npos)
      << "unmapped with the last user";
}

TEST_F(WorkspaceTest, IdentifyFillsTheRecordFromTheDriver) {
  // Set before the load, as the reset in SetUp cleared any earlier identification.
  m_fake->setIdentify(eFakeIdentOwnTexts, "FakeDriver", "Workshop");
  GDIWorkSpace* workSpace = Loaded(FAKE_DRIVER);
  ASSERT_NE(workSpace, nullptr);
  GDIIDENT ident;
  // Both records start full of a pattern, so the empty error text and the zero return code checked
  // below must have been written by the call.
  std::memset(&ident, 0x5A, sizeof ident);
  GDIERROR error;
  std::memset(&error, 0x5A, sizeof error);
  ASSERT_EQ(workSpace->GDICODriverIdentify(&ident, &error), 0);
  EXPECT_STREQ(ident.DriverName, "FakeDriver");
  EXPECT_STREQ(ident.Factory, "Workshop");
  EXPECT_EQ(static_cast<uint32_t>(ident.DeviceVersion), kFakeDeviceVersion);
  EXPECT_EQ(static_cast<uint32_t>(ident.DriverVersion), kFakeDriverVersion);
  EXPECT_EQ(error.Returncode, 0);
  EXPECT_STREQ(error.szText, "");

  // A failing identification leaves the record zero and fills the error.
  m_fake->setResult(-1, 4, 20, 0, nullptr);
  // Filled again because the successful call above left valid data, and the record has to be
  // cleared by the failing call itself.
  std::memset(&ident, 0x5A, sizeof ident);
  {
    gditest::COutputCapture output(STDOUT_FILENO);
    EXPECT_EQ(workSpace->GDICODriverIdentify(&ident, &error), -1008);
  }
  GDIIDENT zero{};
  EXPECT_EQ(std::memcmp(&ident, &zero, sizeof ident), 0);
  EXPECT_EQ(error.iQual, 4);
  EXPECT_STREQ(error.szText, "Test module error.");
  m_fake->setResult(0, 0, 0, 0, nullptr);

  // The connection iterator passes over the control virtual device.
  GDIDeviceConnectionIterator* connections = nullptr;
  ASSERT_EQ(workSpace->GDICOGetDeviceConnectionIterator(connections), 0);
  GDIDeviceConnection* walked = nullptr;
  // The driver is loaded and has its control device, yet the walk ends at once with kEnd, the
  // answer for a loaded driver without connections of the application.
  EXPECT_EQ(connections->GDICOGetFirstItem(walked), kEnd);
}

TEST_F(WorkspaceTest, DriverVersionFromTheWorkspaceHoldingTheDriver) {
  m_fake->setIdentify(eFakeIdentOwnTexts, "FakeDriver", "Workshop");
  GDIWorkSpace* workSpace = Loaded(FAKE_DRIVER);
  ASSERT_NE(workSpace, nullptr);
  // The load has already attached once or more, so the query is judged by whether this number
  // changes, not by its absolute value.
  const uint32_t attaches = m_fake->callCount("GDI_Attach");
  uint16_t version[4] = {};
  ASSERT_EQ(m_coordinator->GDICOGetDriverVersion(FAKE_DRIVER, kDCD.c_str(), &version[0], &version[1],
                                                 &version[2], &version[3]),
            0);
  // kFakeDriverVersion, highest byte first.
  EXPECT_EQ(std::vector<uint16_t>(version, version + 4), (std::vector<uint16_t>{4, 3, 2, 1}));
  EXPECT_EQ(m_fake->callCount("GDI_Attach"), attaches) << "nothing more is loaded";
  GDIWorkSpaceIterator* iterator = nullptr;
  ASSERT_EQ(m_coordinator->GDICOGetGDIWorkSpaceIterator(iterator), 0);
  GDIWorkSpace* item = nullptr;
  // The list must hold the one workspace of this test and nothing from the query.
  ASSERT_EQ(iterator->GDICOGetFirstWorkSpace(item), 0);
  EXPECT_EQ(item, workSpace);
  EXPECT_EQ(iterator->GDICOGetNextWorkSpace(item), kEnd);
}

// A driver that no workspace holds is loaded into a temporary workspace,
// which is gone afterwards whatever the answer.
TEST_F(WorkspaceTest, DriverVersionThroughATemporaryWorkspace) {
  m_fake->setIdentify(eFakeIdentOwnTexts, "FakeDriver", "Workshop");
  uint16_t version[4] = {};
  int16_t result = 0;
  {
    gditest::COutputCapture output(STDOUT_FILENO);
    // No workspace exists at this point, so the query has to do a load and an unload of its own.
    // Their messages are captured to keep the test's output quiet.
    result = m_coordinator->GDICOGetDriverVersion(FAKE_DRIVER, kDCD.c_str(), &version[0], &version[1],
                                                  &version[2], &version[3]);
  }
  EXPECT_EQ(result, 0);
  EXPECT_EQ(std::vector<uint16_t>(version, version + 4), (std::vector<uint16_t>{4, 3, 2, 1}));
  GDIWorkSpaceIterator* iterator = nullptr;
  ASSERT_EQ(m_coordinator->GDICOGetGDIWorkSpaceIterator(iterator), 0);
  GDIWorkSpace* item = nullptr;
  EXPECT_EQ(iterator->GDICOGetFirstWorkSpace(item), kEnd);
  GDIENGINE engine;
  // With the temporary workspace gone, its driver must have left the engine too.
  EXPECT_EQ(engine.FindDriverByName(STRING(FAKE_DRIVER)), nullptr);

  // A failed load is answered the same way and leaves nothing either.
  {
    gditest::COutputCapture output(STDOUT_FILENO);
    // The load's own answer, here -1027 for a description without modules, is passed through to
    // the caller of the query.
    EXPECT_EQ(
        m_coordinator->GDICOGetDriverVersion(TEST_DRIVER_A, ApiFixture("testdriver_nomodules.dcd").c_str(),
                                             &version[0], &version[1], &version[2], &version[3]),
        -1027);
  }
  EXPECT_EQ(iterator->GDICOGetFirstWorkSpace(item), kEnd);
}

TEST_F(WorkspaceTest, ADriverWithoutWorkspaceIsAskedItself) {
  m_fake->setIdentify(eFakeIdentOwnTexts, "FakeDriver", "Workshop");
  GDIENGINE engine;
  // The driver is made directly in the engine with an empty name, and OpenDriver gives it its
  // file. It is loaded, but no workspace of the coordinator leads to it.
  GDIDRIVER* driver = engine.CreateGDIDriver(STRING(""), true);
  ASSERT_NE(driver, nullptr);
  GDIERROR error{};
  {
    gditest::COutputCapture output(STDOUT_FILENO);
    ASSERT_EQ(driver->OpenDriver(STRING(kDCD.c_str()), STRING(FAKE_DRIVER), STRING("en_US"), nullptr, 30000,
                                 1, &error),
              0);
  }
  uint16_t version[4] = {};
  // Nothing captures the output here, and no workspace is listed afterwards: the query answers
  // from the driver that is already open.
  EXPECT_EQ(m_coordinator->GDICOGetDriverVersion(FAKE_DRIVER, kDCD.c_str(), &version[0], &version[1],
                                                 &version[2], &version[3]),
            0);
  EXPECT_EQ(std::vector<uint16_t>(version, version + 4), (std::vector<uint16_t>{4, 3, 2, 1}));
  GDIWorkSpaceIterator* iterator = nullptr;
  ASSERT_EQ(m_coordinator->GDICOGetGDIWorkSpaceIterator(iterator), 0);
  GDIWorkSpace* item = nullptr;
  EXPECT_EQ(iterator->GDICOGetFirstWorkSpace(item), kEnd);
  gditest::COutputCapture output(STDOUT_FILENO);
  // The coordinator does not own this driver, so the test closes and deletes it before TearDown
  // lets go of the library.
  EXPECT_EQ(driver->CloseDriver(), 0);
  engine.DeleteGDIDriver(driver);
}

// Two calls on one driver file, the first stopped meanwhile: at a test
// point on its own thread, or (stopAt 0) held in the fake driver, which
// the caller set to hold. The second runs once the first has stopped; the
// first goes on once the second waits for the driver file, or has gone on
// without waiting (passed wentOnAt, or returned).
struct TTwoCalls {
  bool firstStopped = false;
  bool secondWaited = false;
  // Both answers start at 1, which no passing case expects, so a call that was never run cannot be
  // taken for a success.
  int16_t first = 1;
  int16_t second = 1;
};

// Starts the first call, waits until it stands still, starts the second beside it, and lets the
// first go when the second has shown what it does. Both threads are joined before the return. When
// the first never stops, the second is not run, and the caller sees firstStopped false.
TTwoCalls RunBesideTheStoppedFirst(const FAKE_DRIVER_CONTROL* fake, int32_t stopAt, int32_t wentOnAt,
                                   const std::function<int16_t()>& first,
                                   const std::function<int16_t()>& second) {
  // The state shared by the two threads, the hook and this function. Everything that changes after
  // the threads start is read and written under lock, and each change is announced through
  // changed.
  struct TGate {
    int32_t stopAt = 0;
    int32_t wentOnAt = 0;
    std::mutex lock;
    std::condition_variable changed;
    std::thread::id firstThread;
    std::thread::id secondThread;
    bool stopped = false;
    bool letGo = false;
    bool firstReturned = false;
    bool secondWaited = false;
    bool secondWentOn = false;
    bool secondReturned = false;
  } gate;
  gate.stopAt = stopAt;
  gate.wentOnAt = wentOnAt;
  // The hook is called on whichever thread passes a test point. The lambda captures nothing and
  // gets the gate through the context pointer.
  SetEngineTestHook(
      [](int32_t point, void*, void* context) {
        auto* g = static_cast<TGate*>(context);
        std::unique_lock<std::mutex> guard(g->lock);
        const std::thread::id self = std::this_thread::get_id();
        // The thread is compared because the second call may pass the same point, and it must not
        // stop there. The stopped flag makes only the first passage count when the first call
        // comes by again.
        if (self == g->firstThread && point == g->stopAt && !g->stopped) {
          g->stopped = true;
          g->changed.notify_all();
          // Waiting gives up the lock, so the second thread can enter the hook and report while
          // the first stands here.
          g->changed.wait(guard, [&] { return g->letGo; });
        } else if (self == g->secondThread && point == eTestPointDriverFileWaits) {
          g->secondWaited = true;
          g->changed.notify_all();
        } else if (self == g->secondThread && point != 0 && point == g->wentOnAt) {
          g->secondWentOn = true;
          g->changed.notify_all();
        }
      },
      &gate);
  TTwoCalls seen;
  auto run = [&](std::thread::id& thread, const std::function<int16_t()>& call, int16_t& answer,
                 bool& returned) {
    {
      std::lock_guard<std::mutex> guard(gate.lock);
      // Recorded before the call begins, so that the hook recognises the thread from its first
      // test point on.
      thread = std::this_thread::get_id();
    }
    answer = call();
    std::lock_guard<std::mutex> guard(gate.lock);
    // A call that returns also wakes the waits below, so one that misses its test point ends the
    // wait at once and does not use up the whole patience.
    returned = true;
    gate.changed.notify_all();
  };
  std::thread firstThread([&] { run(gate.firstThread, first, seen.first, gate.firstReturned); });
  if (stopAt == 0) {
    seen.firstStopped = fake->waitHeld(60000);
  } else {
    std::unique_lock<std::mutex> guard(gate.lock);
    // The wait ends when the first call stops or returns; the extra condition behind it lets only
    // a real stop count.
    seen.firstStopped = gate.changed.wait_for(guard, kPatience, [&] {
      return gate.stopped || gate.firstReturned;
    }) && gate.stopped;
  }
  std::thread secondThread;
  // Without a stopped first call there is nothing to run beside, and starting the second would
  // prove nothing about their order.
  if (seen.firstStopped) {
    secondThread = std::thread([&] { run(gate.secondThread, second, seen.second, gate.secondReturned); });
    std::unique_lock<std::mutex> guard(gate.lock);
    // Any of the three outcomes ends the wait. The flag is copied while the lock is still held,
    // before the first call goes on and changes the situation.
    gate.changed.wait_for(guard, kPatience,
                          [&] { return gate.secondWaited || gate.secondWentOn || gate.secondReturned; });
    seen.secondWaited = gate.secondWaited;
  }
  {
    std::lock_guard<std::mutex> guard(gate.lock);
    // Set in every case, also after a wait that ran out: a first call that reaches its stop late
    // would otherwise wait forever and the join below would hang.
    gate.letGo = true;
    gate.changed.notify_all();
  }
  if (stopAt == 0) {
    // Holding is switched off before the release, so that the driver's next call is not held
    // again.
    fake->setHold(false);
    fake->release();
  }
  firstThread.join();
  if (secondThread.joinable()) secondThread.join();
  // The hook points at the gate on this stack frame. It is removed only after both threads have
  // ended, and before the frame goes.
  SetEngineTestHook(nullptr, nullptr);
  return seen;
}

// A version query never runs beside a load, an unload or a teardown of the
// driver file it asks, nor beside another query of it: whichever comes
// second waits for the first, held meanwhile, and then both answer as one
// after the other. The test driver refuses a second attach while its
// control virtual device exists, which a query's temporary load beside the
// application's load would make (-1024); the fake driver holds the
// teardown of an unload in the GDI_Abort of a connection whose deletion it
// accepted. The query's temporary workspace is its own: a walk of the
// workspaces meanwhile finds none, and so deletes none.
TEST_F(WorkspaceTest, AVersionQueryAndTheLoadsAndUnloadsOfItsDriverFileRunOneAfterTheOther) {
  m_fake->setIdentify(eFakeIdentOwnTexts, "FakeDriver", "Workshop");
  // Mapped throughout: the loader orders one thread's dlclose before
  // another's dlopen, which ThreadSanitizer does not see.
  void* keep = dlopen(TEST_DRIVER_A, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(keep, nullptr);
  const std::vector<uint16_t> kFakeVersion{4, 3, 2, 1};
  // The slots are shared by reference among the lambdas of all cases: a setup fills them, the two
  // calls and the check use them, and the loop clears them before each case.
  GDIWorkSpace* workSpace = nullptr;
  GDIWorkSpace* other = nullptr;
  uint16_t version[4] = {};
  uint32_t attaches = 0;
  CRecordingEngineCallback macroRun;
  GDIDRIVER* macroDriver = nullptr;
  GDIDRIVER* deleted = nullptr;
  auto query = [this, &version](const char* driver) {
    // The driver path is copied into the inner function, because the parameter of the outer lambda
    // is gone by the time the call runs.
    return std::function<int16_t()>([this, &version, driver] {
      return m_coordinator->GDICOGetDriverVersion(driver, kDCD.c_str(), &version[0], &version[1], &version[2],
                                                  &version[3]);
    });
  };
  // Into the workspace the slot names when the call runs.
  auto load = [](GDIWorkSpace** into, const char* driver) {
    // Takes the address of the slot, not the workspace: the table is built before any case's setup
    // has made one.
    return std::function<int16_t()>([into, driver] {
      GDIERROR error{};
      return (*into)->GDICOLoadDriver(kDCD.c_str(), driver, "en_US", &error, 1);
    });
  };
  // The fake driver loaded into the workspace, and its attaches so far.
  auto loadFake = [&] {
    workSpace = Loaded(FAKE_DRIVER);
    // The count after the load is the base for the later checks, which expect it unchanged or
    // higher by one.
    attaches = m_fake->callCount("GDI_Attach");
  };
  // The version the loaded workspace's driver reports.
  auto identified = [&](GDIWorkSpace* loaded) {
    GDIIDENT ident{};
    GDIERROR error{};
    EXPECT_EQ(loaded->GDICODriverIdentify(&ident, &error), 0) << error.szText;
    const auto value = static_cast<uint32_t>(ident.DriverVersion);
    // Splits the version as the coordinator's query does, highest byte first: 0x04030201 gives 4,
    // 3, 2 and 1.
    return std::vector<uint16_t>{
        static_cast<uint16_t>(value >> 24), static_cast<uint16_t>((value >> 16) & 0xFF),
        static_cast<uint16_t>((value >> 8) & 0xFF), static_cast<uint16_t>(value & 0xFF)};
  };
  const struct {
    const char* what;
    // Runs on the test's own thread before the two calls and may be empty. Check runs after both
    // have returned, and the loop then deletes the workspaces that are still in the slots.
    std::function<void()> setUp;
    int32_t stopAt;
    int32_t wentOnAt;
    std::function<int16_t()> first;
    std::function<int16_t()> second;
    bool secondWaits;
    int16_t secondAnswer;
    std::function<void()> check;
  } cases[] = {
      {"the application's load, then a query", [&] { workSpace = NewWorkSpace(); }, eTestPointDriverLoaded, 0,
       load(&workSpace, TEST_DRIVER_A), query(TEST_DRIVER_A), true, 0,
       [&] { EXPECT_EQ(std::vector<uint16_t>(version, version + 4), identified(workSpace)); }},
      {"a query's temporary load, then the application's load", [&] { workSpace = NewWorkSpace(); },
       eTestPointDriverVersionLoaded, 0, query(TEST_DRIVER_A), load(&workSpace, TEST_DRIVER_A), true, 0,
       [&] { EXPECT_EQ(std::vector<uint16_t>(version, version + 4), identified(workSpace)); }},
      {"a workspace's load, then another's load of the file",
       [&] {
         workSpace = NewWorkSpace();
         other = NewWorkSpace();
       },
       eTestPointDriverLoaded, 0, load(&workSpace, FAKE_DRIVER), load(&other, FAKE_DRIVER), true, 0,
       [&] {
         // Two attaches mean that the second load made a driver object of its own after waiting,
         // and did not join the first workspace's driver.
         EXPECT_EQ(m_fake->callCount("GDI_Attach"), 2u);
         EXPECT_EQ(identified(other), kFakeVersion);
       }},
      {"a query asking the loaded driver, then its workspace's deletion", loadFake,
       eTestPointDriverVersionFound, 0, query(FAKE_DRIVER),
       [&] {
         const int16_t deleted = m_coordinator->GDICODeleteGDIWorkSpace(workSpace);
         // Clears the slot, so that the cleanup at the end of the case does not delete the
         // workspace a second time.
         workSpace = nullptr;
         return deleted;
       },
       true, 0,
       [&] {
         EXPECT_EQ(std::vector<uint16_t>(version, version + 4), kFakeVersion);
         EXPECT_EQ(m_fake->callCount("GDI_Attach"), attaches) << "nothing is loaded anew";
       }},
      // Had the unload kept the driver loaded for the query, the macro's
      // load would have found it loaded and only counted itself, with no
      // owner in force to report to.
      {"a query asking the loaded driver, then its workspace's unload and a macro's load of the file",
       loadFake, eTestPointDriverVersionFound, 0, query(FAKE_DRIVER),
       [&] {
         // The unload is the step that waits for the query. The macro's load follows on the same
         // thread, so the file is free again when it starts.
         const int16_t unloaded = workSpace->GDICOUnloadDriver();
         GDIENGINE engine;
         macroDriver = engine.CreateGDIDriver(STRING(FAKE_DRIVER), false);
         if (macroDriver == nullptr) return int16_t{-1003};
         GDIERROR error{};
         const int16_t loaded = macroDriver->LoadDriverWithDCD(STRING(kDCD.c_str()), STRING(FAKE_DRIVER),
                                                               STRING("en_US"), &macroRun, 30000, 0, &error);
         // A failed unload is reported ahead of the load's answer, so that neither is lost in the
         // single number the case compares.
         return unloaded != 0 ? unloaded : loaded;
       },
       true, 0,
       [&] {
         EXPECT_EQ(std::vector<uint16_t>(version, version + 4), kFakeVersion);
         ASSERT_NE(macroDriver, nullptr);
         EXPECT_EQ(macroDriver->GetEngineCallback(), &macroRun) << "the macro's run gets no reports";
         // One user shows that the load was a fresh one and not a second count on a driver that
         // was still loaded.
         EXPECT_EQ(macroDriver->GetUserCount(), 1u);
         gditest::COutputCapture output(STDOUT_FILENO);
         // The cleanup of the loop knows workspaces only, so this driver is taken down here:
         // closed, parted from the callback object, then deleted.
         EXPECT_EQ(macroDriver->CloseDriver(), 0);
         macroDriver->ReleaseEngineCallback(&macroRun);
         GDIENGINE engine;
         EXPECT_EQ(engine.DeleteGDIDriver(macroDriver), 0);
         macroDriver = nullptr;
       }},
      // A driver whose deletion has begun has left the registry: the query
      // waits for the deletion's end and loads the driver afresh.
      {"a workspace's deletion past its driver's unload, then a query", loadFake, eTestPointDriverDeletion, 0,
       [&] {
         const int16_t deleted = m_coordinator->GDICODeleteGDIWorkSpace(workSpace);
         workSpace = nullptr;
         return deleted;
       },
       query(FAKE_DRIVER), true, 0,
       [&] {
         EXPECT_EQ(std::vector<uint16_t>(version, version + 4), kFakeVersion);
         EXPECT_EQ(m_fake->callCount("GDI_Attach"), attaches + 1) << "loaded into a temporary workspace";
       }},
      // The deletion unloads the driver itself (no user closed it): had the
      // query loaded the file meanwhile, the test driver would have refused
      // the second attach while the first one's control device exists.
      {"the deletion of a loaded driver, then a query",
       [&] {
         GDIENGINE engine;
         // Made without a workspace and left open, so that its deletion is the call that has to
         // unload it.
         deleted = engine.CreateGDIDriver(STRING(""), true);
         ASSERT_NE(deleted, nullptr);
         GDIERROR error{};
         gditest::COutputCapture output(STDOUT_FILENO);
         ASSERT_EQ(deleted->OpenDriver(STRING(kDCD.c_str()), STRING(TEST_DRIVER_A), STRING("en_US"), nullptr,
                                       30000, 1, &error),
                   0)
             << error.szText;
       },
       eTestPointDriverDeletion, 0,
       [&] {
         GDIENGINE engine;
         return engine.DeleteGDIDriver(deleted);
       },
       query(TEST_DRIVER_A), true, 0,
       [&] {
         // The test driver's version is not written into the test. The answer must differ from the
         // zeros the loop put there, and a second query, with nothing running beside it, must give
         // the same numbers.
         const std::vector<uint16_t> asked(version, version + 4);
         EXPECT_NE(asked, std::vector<uint16_t>(4, 0));
         gditest::COutputCapture output(STDOUT_FILENO);
         EXPECT_EQ(query(TEST_DRIVER_A)(), 0);
         EXPECT_EQ(std::vector<uint16_t>(version, version + 4), asked);
       }},
      {"an unload's teardown inside the driver, then a query",
       [&] {
         workSpace = Loaded(FAKE_DRIVER);
         DCDModule* module = Module(workSpace, "TestModule");
         ASSERT_NE(module, nullptr);
         GDIDeviceConnection* connection = nullptr;
         GDIERROR error{};
         gditest::COutputCapture output(STDOUT_FILENO);
         ASSERT_EQ(module->GDICOCreateDeviceConnection(gdictSYNC, "accepted", nullptr, connection, &error),
                   0);
         // The driver accepts the deletion and answers 1, so the connection is still pending in
         // the driver when the unload begins. The hold is set last, because setup's own calls
         // would be stopped by it.
         m_fake->setResult(1, 0, 0, 0, nullptr);
         ASSERT_EQ(workSpace->GDICODeleteDeviceConnection(connection, gdictASYNC, &error), 1);
         m_fake->setResult(0, 0, 0, 0, nullptr);
         m_fake->setHold(true);
       },
       0, eTestPointDriverVersionFound, [&] { return workSpace->GDICOUnloadDriver(); }, query(FAKE_DRIVER),
       true, 0, [&] { EXPECT_EQ(std::vector<uint16_t>(version, version + 4), kFakeVersion); }},
      {"a query's temporary load, then a walk deleting every workspace", nullptr,
       eTestPointDriverVersionLoaded, 0, query(FAKE_DRIVER),
       [&] {
         GDIWorkSpaceIterator* iterator = nullptr;
         EXPECT_EQ(m_coordinator->GDICOGetGDIWorkSpaceIterator(iterator), 0);
         int16_t deleted = 0;
         GDIWorkSpace* item = nullptr;
         // Asks for the first workspace each time, since every deletion removes the one just
         // found. The count is the call's answer, and 0 means that the query's temporary workspace
         // was not in the list.
         while (iterator->GDICOGetFirstWorkSpace(item) == 0 &&
                m_coordinator->GDICODeleteGDIWorkSpace(item) == 0) {
           ++deleted;
         }
         return deleted;
       },
       false, 0, [&] { EXPECT_EQ(std::vector<uint16_t>(version, version + 4), kFakeVersion); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    m_fake->reset();
    // The reset above also clears the identification, so it is set again for each case.
    m_fake->setIdentify(eFakeIdentOwnTexts, "FakeDriver", "Workshop");
    workSpace = nullptr;
    other = nullptr;
    // Zeroed so that a query that fills in nothing cannot pass with the numbers of the case
    // before.
    std::fill(std::begin(version), std::end(version), uint16_t{0});
    if (c.setUp) {
      c.setUp();
    }
    // An ASSERT inside a setup leaves only that lambda; this check is what ends the test before
    // the calls run on an unfinished setup.
    if (::testing::Test::HasFatalFailure()) return;
    // Printed, not caught: one capture cannot serve the two threads.
    const TTwoCalls seen = RunBesideTheStoppedFirst(m_fake, c.stopAt, c.wentOnAt, c.first, c.second);
    // When the stop was not reached the order of the two calls is unknown, and the remaining
    // checks would say nothing.
    ASSERT_TRUE(seen.firstStopped);
    EXPECT_EQ(seen.secondWaited, c.secondWaits);
    EXPECT_EQ(seen.first, 0);
    EXPECT_EQ(seen.second, c.secondAnswer);
    c.check();
    gditest::COutputCapture output(STDOUT_FILENO);
    // Null entries are workspaces a case never made or has deleted itself.
    for (GDIWorkSpace* left : {workSpace, other}) {
      if (left != nullptr) {
        EXPECT_EQ(m_coordinator->GDICODeleteGDIWorkSpace(left), 0);
      }
    }
    output.Finish();
    GDIENGINE engine;
    // Each case must end with both driver files unloaded and no workspace listed, or the next one
    // would start from a loaded driver.
    EXPECT_EQ(engine.FindDriverByName(STRING(FAKE_DRIVER)), nullptr);
    EXPECT_EQ(engine.FindDriverByName(STRING(TEST_DRIVER_A)), nullptr);
    GDIWorkSpaceIterator* iterator = nullptr;
    ASSERT_EQ(m_coordinator->GDICOGetGDIWorkSpaceIterator(iterator), 0);
    GDIWorkSpace* item = nullptr;
    EXPECT_EQ(iterator->GDICOGetFirstWorkSpace(item), kEnd);
  }
  dlclose(keep);
}

// A creation of a connection or a device function that answers 0 takes the
// connecting data or create parameters it was given: the value object is
// gone afterwards (-1014). One that fails leaves the value object as it
// was, usable for another try: its data names no connection or function
// of the failed creation, which are deleted.
TEST_F(WorkspaceTest, AFailedCreationLeavesItsParametersAsTheyWereAndASuccessfulOneTakesThem) {
  GDIWorkSpace* workSpace = Loaded(FAKE_DRIVER);
  ASSERT_NE(workSpace, nullptr);
  DCDModule* module = Module(workSpace, "TestModule");
  ASSERT_NE(module, nullptr);
  GDIDeviceConnection* connection = nullptr;
  {
    GDIERROR error{};
    gditest::COutputCapture output(STDOUT_FILENO);
    // This connection stays for the whole test; the device function case creates its functions on
    // it.
    ASSERT_EQ(module->GDICOCreateDeviceConnection(gdictSYNC, "holder", nullptr, connection, &error), 0);
  }
  // Counts up over both cases, so that every attempt uses a new name and a failure cannot come
  // from a name already in use.
  int made = 0;
  // Hides the difference between the two kinds of creation behind a getter and a creator, so that
  // one sequence of checks serves both.
  const struct {
    const char* name;
    std::function<int16_t(GDIDataBaseType*&)> get;
    std::function<int16_t(GDIDataBaseType*)> create;
  } kCases[] = {
      {"connection", [&](GDIDataBaseType*& value) { return module->GDICOGetConnectingData(value); },
       [&](GDIDataBaseType* value) {
         const std::string name = "made" + std::to_string(++made);
         GDIDeviceConnection* created = nullptr;
         GDIERROR error{};
         return module->GDICOCreateDeviceConnection(gdictSYNC, name.c_str(), value, created, &error);
       }},
      {"device function",
       [&](GDIDataBaseType*& value) { return connection->GDICOGetCreateParameterData("TestFunction", value); },
       [&](GDIDataBaseType* value) {
         const std::string name = "made" + std::to_string(++made);
         GDIDeviceFunction* created = nullptr;
         GDIERROR error{};
         return connection->GDICOCreateDeviceFunction("TestFunction", name.c_str(), value, gdictSYNC, created,
                                                      &error);
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    GDIDataBaseType* value = nullptr;
    ASSERT_EQ(c.get(value), 0);
    ASSERT_NE(value, nullptr);
    GDIDATA* node = value->GetDataBaseTypePtr()->GetNode();
    ASSERT_NE(node, nullptr);
    // What the value's node names before any attempt. The failed creation must bring both pointers
    // back to this, as the objects it made are deleted and would otherwise be left behind in the
    // node.
    VDCONNECTION* const nodeConnection = node->GetVDObj();
    GDIDEVICEFUNCTION* const nodeFunction = node->GetGDIDevFunction();
    auto quietly = [&] {
      gditest::COutputCapture output(STDOUT_FILENO);
      return c.create(value);
    };
    // Refuses the driver's part of the creation. The check only asks for a negative answer, as the
    // exact number is not the point here.
    m_fake->setResult(-5, 1, 2, 3, nullptr);
    EXPECT_LT(quietly(), 0);
    m_fake->setResult(0, 0, 0, 0, nullptr);
    EXPECT_EQ(node->GetVDObj(), nodeConnection) << "names the connection of the failed creation";
    EXPECT_EQ(node->GetGDIDevFunction(), nodeFunction) << "names the function of the failed creation";
    // The same value goes through three attempts: refused and kept, accepted and taken, and then
    // no longer known. After the second the pointer serves only as a value to look up.
    EXPECT_EQ(quietly(), 0) << "the value stays for another try";
    EXPECT_EQ(quietly(), kDataNotFound) << "taken by the creation";
  }
}

TEST_F(WorkspaceTest, ConnectionsAreCreatedFromConnectingDataWalkedAndDeleted) {
  GDIWorkSpace* workSpace = Loaded(TEST_DRIVER_A);
  ASSERT_NE(workSpace, nullptr);
  GDIDeviceConnectionIterator* connections = nullptr;
  ASSERT_EQ(workSpace->GDICOGetDeviceConnectionIterator(connections), 0);
  GDIDeviceConnection* walked = nullptr;
  EXPECT_EQ(connections->GDICOGetFirstItem(walked), kEnd) << "the control virtual device is not handed out";

  DCDModule* module = Module(workSpace, "TestModule");
  ASSERT_NE(module, nullptr);
  GDIDataBaseType* data = nullptr;
  GDIDataBaseType* spare = nullptr;
  ASSERT_EQ(module->GDICOGetConnectingData(data), 0);
  // Every request makes a new value object. The spare one stays unused here and later shows that a
  // value is tied to its module.
  ASSERT_EQ(module->GDICOGetConnectingData(spare), 0);
  ASSERT_NE(data, nullptr);
  EXPECT_NE(data, spare);
  EXPECT_EQ(data->GDIDATAGetInstanceVersion(), div_InitData);
  auto* connect = static_cast<GDIDataStructure*>(data);
  GDIDataBaseType* deviceName = nullptr;
  // The subvalue belongs to the structure, so setting it changes the connecting data that is
  // passed on below.
  ASSERT_EQ(connect->GDIDATAGetSubvalueByName("szDeviceName", deviceName), 0);
  unsigned char name[32] = "Bench 7";
  ASSERT_EQ(deviceName->GDIDATASetValue(name), 0);

  // The module refuses the device: no connection object, and the value
  // stays for another try.
  GDIDataBaseType* refuse = nullptr;
  ASSERT_EQ(connect->GDIDATAGetSubvalueByName("lRefuse", refuse), 0);
  // A value other than 0 in this member makes the test driver refuse the open, while the rest of
  // the data stays valid.
  ASSERT_EQ(static_cast<GDIDataLong*>(refuse)->GDIDATASetLongValue(-32743), 0);
  GDIDeviceConnection* connection = nullptr;
  GDIERROR error{};
  {
    gditest::COutputCapture refused(STDOUT_FILENO);
    const int16_t result = module->GDICOCreateDeviceConnection(gdictSYNC, "bench", data, connection, &error);
    refused.Finish();
    EXPECT_EQ(result, -1008);
  }
  // After a refusal the output pointer is still null, and the error record carries the driver's -1
  // while the call itself answers -1008.
  EXPECT_EQ(connection, nullptr);
  EXPECT_EQ(error.Returncode, -1);
  // Only this member is changed back; the same value object then succeeds, which shows that the
  // refused attempt left it usable.
  ASSERT_EQ(static_cast<GDIDataLong*>(refuse)->GDIDATASetLongValue(0), 0);

  gditest::COutputCapture output(STDOUT_FILENO);
  const int16_t created = module->GDICOCreateDeviceConnection(gdictSYNC, "bench", data, connection, &error);
  std::string printed = output.Finish();
  ASSERT_EQ(created, 0) << printed;
  ASSERT_NE(connection, nullptr);
  EXPECT_TRUE(Contains(printed, "# DeviceConnection <bench> successfully created.\n")) << printed;
  GDIDeviceConnection* none = nullptr;
  EXPECT_EQ(module->GDICOCreateDeviceConnection(gdictSYNC, "again", data, none, &error), kDataNotFound)
      << "the value was consumed";
  EXPECT_EQ(none, nullptr);
  // A value of another module is no value of this one.
  DCDModule* control = Module(workSpace, "Control");
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(control->GDICOCreateDeviceConnection(gdictSYNC, "foreign", spare, none, &error), kDataNotFound);

  char identifier[256] = {};
  // A connection has two names: the identifier is the type, its module, and the instance name is
  // the one given at its creation.
  ASSERT_EQ(connection->GDICOGetIdentifier(&identifier), 0);
  EXPECT_STREQ(identifier, "TestModule");
  char instanceName[512] = {};
  ASSERT_EQ(connection->GDICOGetInstanceName(&instanceName), 0);
  EXPECT_STREQ(instanceName, "bench");
  EXPECT_EQ(connection->GetParentObj(), workSpace);

  ASSERT_EQ(connections->GDICOGetFirstItem(walked), 0);
  EXPECT_EQ(walked, connection);
  EXPECT_EQ(connections->GDICOGetNextItem(walked), kEnd);

  GDIIDENT ident{};
  ASSERT_EQ(connection->GDICOVDIdentify(&ident, &error), 0);
  EXPECT_STRNE(ident.DriverName, "");

  GDISTAT status;
  // Each byte is 0x11, so a two-byte word the call leaves alone reads 0x1111 afterwards, while the
  // text must have been replaced.
  std::memset(&status, 0x11, sizeof status);
  ASSERT_EQ(connection->GDICOVDStatus(&status, &error), 0);
  EXPECT_EQ(status.iReserved, 0x1111) << "word 4 stays the caller's";
  EXPECT_STREQ(status.szText, "*");

  // Deleting: null and a deleted facade are not found, with a clean record.
  std::memset(&error, 0x5A, sizeof error);
  EXPECT_EQ(workSpace->GDICODeleteDeviceConnection(nullptr, gdictSYNC, &error), kNotFound);
  GDIERROR zero{};
  EXPECT_EQ(std::memcmp(&error, &zero, sizeof error), 0);
  gditest::COutputCapture deleting(STDOUT_FILENO);
  const int16_t deleted = workSpace->GDICODeleteDeviceConnection(connection, gdictSYNC, &error);
  printed = deleting.Finish();
  EXPECT_EQ(deleted, 0) << error.szText;
  EXPECT_TRUE(Contains(printed, "# DeviceConnection <bench> successfully deleted.\n")) << printed;
  // The connection is gone after the first deletion, so this call can only compare the pointer
  // with the list.
  EXPECT_EQ(workSpace->GDICODeleteDeviceConnection(connection, gdictSYNC, &error), kNotFound);
  EXPECT_EQ(connections->GDICOGetFirstItem(walked), kEnd);

  // A connection without connecting data gets the module's default name,
  // numbered after the connections the driver has (the control virtual
  // device among them).
  ASSERT_EQ(module->GDICOCreateDeviceConnection(gdictSYNC, "", nullptr, connection, &error), 0);
  ASSERT_EQ(connection->GDICOGetInstanceName(&instanceName), 0);
  // The number is 2 because the driver now has the control device and this new connection; the
  // deleted "bench" no longer counts.
  EXPECT_STREQ(instanceName, "TestModule_2");

  // Unloading deletes the connection objects; the iterator answers as
  // before the load.
  EXPECT_EQ(workSpace->GDICOUnloadDriver(), 0);
  // Without a driver the answer changes from kEnd back to kNotFound, although the iterator is the
  // one fetched while the driver was loaded.
  EXPECT_EQ(connections->GDICOGetFirstItem(walked), kNotFound);
  DCDModuleIterator* modules = nullptr;
  ASSERT_EQ(workSpace->GDICOGetDCDModuleIterator(modules), 0);
  DCDModule* item = nullptr;
  EXPECT_EQ(modules->GDICOGetFirstItem(item), kEnd);
}

// The virtual device moves to working and back to evaluation, the same
// with either communication type; the driver runs the control device's
// transition operations for it.
TEST_F(WorkspaceTest, TransitionsMoveTheVirtualDevice) {
  GDIWorkSpace* workSpace = Loaded(FAKE_DRIVER);
  ASSERT_NE(workSpace, nullptr);
  DCDModule* module = Module(workSpace, "TestModule");
  ASSERT_NE(module, nullptr);
  GDIDeviceConnection* connection = nullptr;
  GDIERROR error{};
  {
    gditest::COutputCapture output(STDOUT_FILENO);
    ASSERT_EQ(module->GDICOCreateDeviceConnection(gdictSYNC, "moving", nullptr, connection, &error), 0);
  }
  for (GDICOMMTYPE type : {gdictSYNC, gdictASYNC}) {
    // The count of executed operations is the evidence for a transition, since the calls
    // themselves answer 0 whether or not anything had to be done.
    const uint32_t executes = m_fake->callCount("GDI_Execute");
    std::memset(&error, 0x5A, sizeof error);
    EXPECT_EQ(connection->GDICOCheckVDPreparation(type, &error), 0) << type;
    EXPECT_EQ(error.Returncode, 0);
    EXPECT_GT(m_fake->callCount("GDI_Execute"), executes) << "the transition ran on the driver";
    const uint32_t working = m_fake->callCount("GDI_Execute");
    EXPECT_EQ(connection->GDICOCheckVDPreparation(type, &error), 0) << "already working";
    // A device that is already working needs no transition, so the driver must not be called
    // again.
    EXPECT_EQ(m_fake->callCount("GDI_Execute"), working);
    // Brings the device back, so that the second round with the other communication type starts
    // from the same state.
    EXPECT_EQ(connection->GDICOStopWorking(type, &error), 0) << type;
    EXPECT_GT(m_fake->callCount("GDI_Execute"), working);
  }

  // A transition the driver refuses is answered with the driver's record.
  m_fake->setResult(-1, 4, 20, 0, nullptr);
  {
    gditest::COutputCapture output(STDOUT_FILENO);
    EXPECT_EQ(connection->GDICOCheckVDPreparation(gdictSYNC, &error), -1008);
  }
  EXPECT_EQ(error.iQual, 4);
  EXPECT_STREQ(error.szText, "Test module error.");
  m_fake->setResult(0, 0, 0, 0, nullptr);
}

TEST_F(WorkspaceTest, AnOpenTheDriverAcceptsIsAnsweredAtOnce) {
  GDIWorkSpace* workSpace = Loaded(FAKE_DRIVER);
  ASSERT_NE(workSpace, nullptr);
  DCDModule* module = Module(workSpace, "TestModule");
  ASSERT_NE(module, nullptr);
  GDIDataBaseType* data = nullptr;
  ASSERT_EQ(module->GDICOGetConnectingData(data), 0);

  // A result of 1 means accepted but not finished: the driver completes the open later.
  m_fake->setResult(1, 0, 0, 0, nullptr);
  GDIDeviceConnection* connection = nullptr;
  GDIERROR error{};
  gditest::COutputCapture output(STDOUT_FILENO);
  const int16_t created = module->GDICOCreateDeviceConnection(gdictASYNC, "late", data, connection, &error);
  const std::string printed = output.Finish();
  // The answer 1 is passed on, and the connection object is already there although the open has
  // not been completed.
  ASSERT_EQ(created, 1) << error.szText;
  ASSERT_NE(connection, nullptr);
  EXPECT_TRUE(Contains(printed, "# Request of [GDICOCreateDeviceConnection] <late> successfully.\n"))
      << printed;
  GDIDeviceConnection* none = nullptr;
  // The value counts as taken from the moment of acceptance, not only when the open completes.
  EXPECT_EQ(module->GDICOCreateDeviceConnection(gdictSYNC, "again", data, none, &error), kDataNotFound);

  // A refused open leaves no connection object and keeps the value.
  m_fake->setResult(0, 0, 0, 0, nullptr);
  // Completes the open that is still pending, so that no unfinished job is left when the workspace
  // goes.
  EXPECT_EQ(m_fake->completeLater(m_fake->lastJob(), 0), 0);
  ASSERT_EQ(module->GDICOGetConnectingData(data), 0);
  m_fake->setResult(-1, 4, 20, 0, nullptr);
  {
    gditest::COutputCapture refused(STDOUT_FILENO);
    EXPECT_EQ(module->GDICOCreateDeviceConnection(gdictSYNC, "refused", data, none, &error), -1008);
  }
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(error.iQual, 4);
  EXPECT_STREQ(error.szText, "Test module error.");
  m_fake->setResult(0, 0, 0, 0, nullptr);
  // The same value and the same name are accepted once the driver stops refusing, so the refused
  // attempt has kept neither of them occupied.
  ASSERT_EQ(module->GDICOCreateDeviceConnection(gdictSYNC, "refused", data, none, &error), 0);
  ASSERT_NE(none, nullptr);
}

// Workspaces made, loaded, unloaded and deleted on several threads while
// another walks them: the list's lock keeps every step whole.
TEST_F(WorkspaceTest, WorkspacesComeAndGoOnSeveralThreads) {
  constexpr int kRounds = 3;
  // Each library stays mapped meanwhile: the loader's own lock orders one
  // thread's dlclose before another's dlopen, which ThreadSanitizer does
  // not see when the second library lands where the first one was.
  void* keepA = dlopen(TEST_DRIVER_A, RTLD_NOW | RTLD_LOCAL);
  void* keepB = dlopen(TEST_DRIVER_B, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(keepA, nullptr);
  ASSERT_NE(keepB, nullptr);
  std::vector<std::thread> threads;
  // Counted by both threads at once and read after the joins.
  std::atomic<int> failures{0};
  for (const char* driver : {TEST_DRIVER_A, TEST_DRIVER_B}) {
    // The path is captured by value, since the loop variable has moved on by the time the thread
    // reads it. Each thread has a driver file of its own, because the test driver refuses a second
    // attach while it is in use.
    threads.emplace_back([&, driver] {
      for (int round = 0; round < kRounds; ++round) {
        GDIWorkSpace* workSpace = nullptr;
        GDIERROR error{};
        // The steps are joined so that the first failing one skips those after it, which would
        // need its result. A round counts at most one failure.
        if (m_coordinator->GDICOCreateGDIWorkSpace(workSpace, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                   nullptr, nullptr, nullptr, 30000) != 0 ||
            workSpace->GDICOLoadDriver(kDCD.c_str(), driver, "en_US", &error, 1) != 0 ||
            Module(workSpace, "TestModule") == nullptr ||
            m_coordinator->GDICODeleteGDIWorkSpace(workSpace) != 0) {
          ++failures;
        }
      }
    });
  }
  GDIWorkSpaceIterator* iterator = nullptr;
  ASSERT_EQ(m_coordinator->GDICOGetGDIWorkSpaceIterator(iterator), 0);
  gditest::COutputCapture output(STDOUT_FILENO);
  for (auto& thread : threads) {
    thread.join();
  }
  output.Finish();
  EXPECT_EQ(failures.load(), 0);
  GDIWorkSpace* item = nullptr;
  // Every round deletes its workspace, so after the joins the list must be empty again.
  EXPECT_EQ(iterator->GDICOGetFirstWorkSpace(item), kEnd);
  dlclose(keepA);
  dlclose(keepB);
}

// The deletion of a workspace's driver waits for the engine's holders of
// the driver lock (a completion's short section, held here by a thread of
// the test that takes the lock as the deletion begins) and then ends: the
// unload, and the workspace's deletion, answer 0 and leave nothing loaded,
// instead of answering -1033 after the workspace's objects had gone.
TEST_F(WorkspaceTest, AnUnloadWaitsForTheHoldersOfItsDriversLock) {
  // Shared with the hook: the driver to watch for, the foreign lock while it is held, and whether
  // the teardown was seen waiting for it.
  struct TGate {
    GDIDRIVER* driver = nullptr;
    std::unique_ptr<enginetest::CSharedHolder> holder;
    bool waited = false;
  };
  // Both ways to the driver's deletion are tried, the unload alone and the deletion of the whole
  // workspace.
  for (const bool unload : {true, false}) {
    SCOPED_TRACE(unload ? "unload" : "workspace deletion");
    GDIWorkSpace* workSpace = nullptr;
    ASSERT_EQ(m_coordinator->GDICOCreateGDIWorkSpace(workSpace, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                     nullptr, nullptr, nullptr, 30000),
              0);
    GDIERROR error{};
    // Kept behind a pointer so that a second capture can take its place around the teardown.
    auto output = std::make_unique<gditest::COutputCapture>(STDOUT_FILENO);
    const int16_t loaded = workSpace->GDICOLoadDriver(kDCD.c_str(), TEST_DRIVER_A, "en_US", &error, 1);
    output->Finish();
    ASSERT_EQ(loaded, 0) << error.szText;
    GDIENGINE engine;
    TGate gate;
    // The address is needed to tell this driver's test points from those of other objects.
    gate.driver = engine.FindDriverByName(STRING(TEST_DRIVER_A));
    ASSERT_NE(gate.driver, nullptr);
    // The holder takes the lock as the deletion begins and lets go of it
    // once the teardown waits for it.
    SetEngineTestHook(
        [](int32_t point, void* object, void* context) {
          auto* g = static_cast<TGate*>(context);
          if (point == eTestPointDriverDeletion && object == g->driver && !g->holder) {
            g->holder = std::make_unique<enginetest::CSharedHolder>(g->driver);
          } else if (point == eTestPointObjectLockWaits && object == &g->driver->GetObjSave() && g->holder) {
            g->waited = true;
            g->holder.reset();
          }
        },
        &gate);
    output = std::make_unique<gditest::COutputCapture>(STDOUT_FILENO);
    const int16_t answer =
        unload ? workSpace->GDICOUnloadDriver() : m_coordinator->GDICODeleteGDIWorkSpace(workSpace);
    output->Finish();
    // Removed before the gate leaves its scope, since the hook works on its address.
    SetEngineTestHook(nullptr, nullptr);
    EXPECT_TRUE(gate.waited) << "the teardown did not wait for the holder";
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(engine.FindDriverByName(STRING(TEST_DRIVER_A)), nullptr);
    // The library must be unmapped as well, which shows that the teardown ran to its end and did
    // not stop after waiting.
    EXPECT_EQ(gditest::ReadFile("/proc/self/maps").find("libGdiTestDriverA.so"), std::string::npos);
    if (unload) {
      char identifier[256] = {};
      EXPECT_EQ(workSpace->GDICOGetIdentifier(&identifier), kNoDriver);
      // An unload leaves the workspace itself in place, so it is deleted here; in the other round
      // that has already happened.
      EXPECT_EQ(m_coordinator->GDICODeleteGDIWorkSpace(workSpace), 0);
    }
  }
}

// Deleting a workspace closes its connections and unloads its driver.
TEST_F(WorkspaceTest, DeletingAWorkspaceUnloadsItsDriver) {
  GDIWorkSpace* workSpace = Loaded(TEST_DRIVER_A);
  ASSERT_NE(workSpace, nullptr);
  DCDModule* module = Module(workSpace, "TestModule");
  ASSERT_NE(module, nullptr);
  GDIDeviceConnection* connection = nullptr;
  GDIERROR error{};
  GDIDataBaseType* data = nullptr;
  // Value data that no creation takes: the workspace has to go cleanly with it still outstanding,
  // next to an open connection.
  ASSERT_EQ(module->GDICOGetConnectingData(data), 0);
  ASSERT_EQ(module->GDICOCreateDeviceConnection(gdictSYNC, "open", nullptr, connection, &error), 0);
  gditest::COutputCapture output(STDOUT_FILENO);
  EXPECT_EQ(m_coordinator->GDICODeleteGDIWorkSpace(workSpace), 0);
  const std::string printed = output.Finish();
  // The deletion prints the same line as an explicit unload, so the driver's unload is visible in
  // the output.
  EXPECT_TRUE(Contains(printed, "# Unload GDIDriver successful.\n")) << printed;
  GDIENGINE engine;
  EXPECT_EQ(engine.FindDriverByName(STRING(TEST_DRIVER_A)), nullptr);
}

}  // namespace
