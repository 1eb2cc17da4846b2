// The parser manager on the test driver, loaded by the engine from the
// test program's folder: prep.mac as items of the host, a load's global
// definitions in the driver's description table, the data types a macro
// makes, the failures that end a parse and the code each leaves, the GDI
// versions, VD names given twice, a named type lent by another driver, and
// the garbage collector empty after every parse (the sanitizer build checks
// that freeing the items and a failed parse's leftovers leaves nothing).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "COErr.h"
#include "FakeDriverControl.h"
#include "GDIData.h"
#include "GDIDescriptor.h"
#include "GDIDriver.h"
#include "GDIEngine.h"
#include "MacroEngine.h"
#include "MacroGlobals.h"
#include "OutputCapture.h"
#include "ParserManager.h"
#include "ParserManagerActions.h"

namespace {

// Paths as the macros write them, relative to the test program's folder.
constexpr const char* kDriver = "../testdriver/libGdiTestDriverA.so";
constexpr const char* kDCD = "./testdriver.dcd";

// An unset STRING, whose AsCharPtr() is null, becomes the empty text, because building a
// std::string from a null pointer is undefined. The comparisons below therefore cannot tell an
// unset text from an empty one.
std::string Text(const STRING& text) {
  return text.AsCharPtr() != nullptr ? text.AsCharPtr() : "";
}

// The load of the test driver as the macros write it, without definitions.
std::string LoadStatement(const char* gdiVersion = "4.4.0.0") {
  // The statement must end in ";\n". Tests that attach a [GLOBALDCDDEF_BEGIN] block take off
  // exactly one character, which drops the newline and keeps the semicolon; a different ending
  // here would make them cut into the statement.
  return std::string("[LOAD_DRIVER] DRIVER: ") + kDriver + "; DRIVERINSTANCENAME: Prep; DCDFILE: " + kDCD +
         "; LANGUAGE: en; DCDVERSION: 1.0.0.0; GDIVERSION: " + gdiVersion + ";\n";
}

// The control VD and the test module initiated, so that the driver's
// description table has their module descriptors.
const std::string kModules = LoadStatement() +
                             "[GDI_INITIATE] DRIVERINSTANCENAME: Prep; [DCDDEF_BEGIN] VD: Control ( 0 ) "
                             "[NO_PARAMETER] [DCDDEF_END] VDINSTANCENAME: Ctrl; TRANSITION-ID: 0; JOBID: 1; "
                             "[NO_SET_PARAMETER];\n"
                             "[GDI_INITIATE] DRIVERINSTANCENAME: Prep; [DCDDEF_BEGIN] VD: TestModule ( 100 ) "
                             "[NO_PARAMETER] [DCDDEF_END] VDINSTANCENAME: Tester; TRANSITION-ID: 0; JOBID: 2; "
                             "[NO_SET_PARAMETER];\n";

// A statement that finds the driver by the name the load gave it.
const std::string kInitiateByName =
    "[GDI_INITIATE] DRIVERINSTANCENAME: Prep; [DCDDEF_BEGIN] VD: TestModule ( 100 ) [NO_PARAMETER] [DCDDEF_END] "
    "VDINSTANCENAME: Named; TRANSITION-ID: 0; JOBID: 1; [NO_SET_PARAMETER];\n";

// The fixture loads the test driver itself and gives it no instance name, so a macro's load
// statement normally meets a driver that is already loaded. Tests that need a driver object made
// by the macro call ForgetDrivers first. Drivers are reached through m_engine even when a macro
// host created them, since both work on the same registry.
class ParserManagerTest : public ::testing::Test {
 protected:
  // The fatal assertions matter here: googletest skips the test body when SetUp fails fatally, so
  // a test body can use m_driver without checking it. TearDown still runs and removes a driver
  // that was created but not loaded.
  void SetUp() override {
    m_driver = m_engine.CreateGDIDriver(STRING(kDriver), true);
    ASSERT_NE(m_driver, nullptr);
    GDIERROR error{};
    ASSERT_EQ(m_driver->LoadDriverWithDCD(STRING(kDCD), STRING(kDriver), STRING("en_US"), nullptr, 30000, 0, &error),
              0)
        << "the tests run in their build folder, beside ../testdriver";
  }

  // The hosts go first, because the records of their items point to drivers. The loop asks for the
  // first driver until none is left, which also covers drivers that macros loaded. It relies on
  // DeleteGDIDriver taking the driver out of the registry, or it would not end.
  void TearDown() override {
    m_hosts.clear();
    GDIDRIVER* driver = nullptr;
    while (m_engine.GetFirstDriver(driver) == 0) {
      m_engine.DeleteGDIDriver(driver);
    }
  }

  // A file holding the macro text.
  std::string Write(const std::string& text) {
    // The process id keeps test programs that run side by side apart, and the counter keeps apart
    // the files of one process. It is static because a new fixture object is made for each test.
    static std::atomic<int> counter{0};
    const std::string path = ::testing::TempDir() + "/parser_manager_" + std::to_string(getpid()) + "_" +
                             std::to_string(counter.fetch_add(1)) + ".mac";
    // The stream is a temporary, so it is flushed and closed at the end of this statement. A named
    // stream would still be open, with its text perhaps in its buffer, if the file were parsed
    // before the stream went out of scope.
    std::ofstream(path) << text;
    m_files.push_back(path);
    return path;
  }

  // Parses the file with the host; the collector is empty afterwards.
  int16_t Parse(GDIMACROENGINE& host, const std::string& path) {
    // The collector is checked after failed parses as well as successful ones. The check is an
    // EXPECT because the ASSERT macros return without a value and do not compile in a function
    // that returns one; the caller gets the parse's code either way.
    const int16_t result = host.ParseMacroFile(STRING(path.c_str()), nullptr);
    EXPECT_EQ(GarbageCollector().Count(), 0u) << path;
    return result;
  }

  int16_t ParseText(GDIMACROENGINE& host, const std::string& text) { return Parse(host, Write(text)); }

  // Deletes the hosts and every driver of the registry (a host lets go of
  // none), so that a macro's load makes its own object.
  void ForgetDrivers() {
    // The references that NewHost returned, and pointers to items or drivers, are invalid after
    // this call. Callers that need a host afterwards must make a new one.
    m_hosts.clear();
    // Catches what is written to standard output while the drivers are deleted, until the function
    // ends, so that it does not mix with the test's own output.
    gditest::COutputCapture output(STDOUT_FILENO);
    GDIDRIVER* driver = nullptr;
    while (m_engine.GetFirstDriver(driver) == 0) {
      m_engine.DeleteGDIDriver(driver);
    }
    // The driver SetUp loaded was deleted with the others. Tests that go on from here get their
    // driver from the host with GetPreparedDriver.
    m_driver = nullptr;
  }

  // The vector holds pointers rather than the hosts themselves, so a reference returned earlier
  // stays valid when the vector grows. It ends with TearDown or ForgetDrivers.
  GDIMACROENGINE& NewHost() {
    m_hosts.emplace_back(std::make_unique<GDIMACROENGINE>());
    return *m_hosts.back();
  }

  // The modules of the test driver, made by a macro of their own.
  void InitiateModules() {
    // The host made here is not the one the test goes on with. What the test gains is the module
    // descriptors, which stay in the driver's description table and are visible to a later host. A
    // failed ASSERT leaves this helper alone and does not end the calling test.
    GDIMACROENGINE& host = NewHost();
    ASSERT_EQ(ParseText(host, kModules), 0) << Text(host.GetParserManager()->GetErrorText());
  }

  std::vector<TMacroItem> Items(GDIMACROENGINE& host) {
    // The vector is sized once from the host's count, and each item is read into its place, so an
    // index here is the position of the statement in the macro, counted from 0.
    std::vector<TMacroItem> items(host.CountItems());
    for (uint32_t i = 0; i < items.size(); ++i) {
      EXPECT_EQ(host.ReadItem(i, items[i]), 0);
    }
    return items;
  }

  // Looks a named type up by its type name and gives null when the driver has none, which tests
  // use to show that a type is absent. The cast from GDIINSTANCE is unchecked, so the name must be
  // that of a data type.
  GDIDATA* Member(GDIDRIVER* driver, const char* name) {
    GDIINSTANCE* member = nullptr;
    return driver->FindMemberByName(STRING(name), member) == 0 ? static_cast<GDIDATA*>(member) : nullptr;
  }

  // Runs after TearDown, when the hosts and drivers are gone. The files stay on disk for the whole
  // test, so a path from Write can be parsed more than once.
  ~ParserManagerTest() override {
    for (const std::string& file : m_files) {
      std::remove(file.c_str());
    }
  }

  // Declared first and therefore destroyed last, after the hosts, should anything be left in
  // m_hosts when the fixture goes.
  GDIENGINE m_engine;
  // The driver object SetUp made; null after ForgetDrivers. The registry is what TearDown walks,
  // so this pointer is not used for deleting.
  GDIDRIVER* m_driver = nullptr;
  std::vector<std::unique_ptr<GDIMACROENGINE>> m_hosts;
  std::vector<std::string> m_files;
};

// The parameters of a list as "path=kind:value" texts.
std::vector<std::string> Parameters(TMacroParameterList& list) {
  std::vector<std::string> texts;
  // The elements of a path are joined by dots, each with its index in brackets, where -1 marks a
  // name written without an index. A script parameter with an indexed member thus reads
  // "TTestScript[-1].key[0]=2:k": two path elements, then kind 2 and the character k.
  for (uint32_t i = 0; i < list.CountElements(); ++i) {
    TMacroParameter parameter;
    EXPECT_EQ(list.Read(i, parameter), 0);
    std::string text;
    for (uint32_t j = 0; j < parameter.path.CountElements(); ++j) {
      TMacroPathElement element;
      parameter.path.Read(j, element);
      text += (j > 0 ? "." : "") + Text(element.name) + "[" + std::to_string(element.index) + "]";
    }
    const TMacroValue& value = parameter.value;
    text += "=" + std::to_string(value.kind) + ":";
    // The kind decides which member of the value holds the data. Kinds not named here are read as
    // text, so a new numeric kind needs a case of its own before a test can list it.
    switch (value.kind) {
      case dt_Double:
        text += std::to_string(value.value.doubleValue);
        break;
      case dt_Char:
        text += value.value.character;
        break;
      // Signed and unsigned numbers are both read through longValue; the kind printed before the
      // colon is what tells them apart. In the lists below, 31 appears as "6:31" and -1 as "4:-1".
      case dt_Long:
      case dt_ULong:
        text += std::to_string(value.value.longValue);
        break;
      default:
        text += value.value.text;
        break;
    }
    texts.push_back(text);
  }
  return texts;
}

// The table below follows prep.mac statement by statement. Adding, removing or moving a statement
// there needs the same change in the table and in the fixed indexes used after the loop, such as
// items[8] or items[13].
TEST_F(ParserManagerTest, PrepMacroGivesOneItemPerStatementInOrder) {
  GDIMACROENGINE& host = NewHost();
  ASSERT_EQ(Parse(host, MACRO_DATA "/prep.mac"), 0) << Text(host.GetParserManager()->GetErrorText());
  const std::vector<TMacroItem> items = Items(host);

  // Kind, VD name, job id and the object names of each statement.
  struct TExpected {
    // Fields that do not apply to a kind hold the values the loop starts from, an empty text or
    // job 0, as for the load, the sleep and the auto transition. For the termination of Tester the
    // 0 is really read from the record.
    uint32_t kind;
    const char* vd;
    uint32_t job;
    const char* devFunc;
    const char* object;
  };
  const std::vector<TExpected> expected = {
      {eMacroLoadDriverDCD, "", 0, "", ""},
      {eMacroInitiate, "Control", 1, "", ""},
      {eMacroInitiate, "Tester", 2, "", ""},
      {eMacroCreateFuncObj, "Control", 3, "Transitions", ""},
      {eMacroCreateOperation, "Control", 4, "Transitions", "StartDefinition"},
      {eMacroCreateOperation, "Control", 5, "Transitions", "EndDefinition"},
      {eMacroCreateOperation, "Control", 6, "Transitions", "StartWorking"},
      {eMacroExecute, "Control", 7, "Transitions", "StartDefinition"},
      {eMacroCreateFuncObj, "Tester", 8, "Func", ""},
      {eMacroCreateComObj, "Tester", 9, "Func", "Script"},
      {eMacroCreateOperation, "Tester", 10, "Func", "Run"},
      {eMacroExecute, "Control", 11, "Transitions", "EndDefinition"},
      {eMacroExecute, "Control", 12, "Transitions", "StartWorking"},
      {eMacroWrite, "Tester", 13, "Func", "Script"},
      {eMacroRead, "Tester", 14, "Func", "Script"},
      {eMacroExecute, "Tester", 15, "Func", "Run"},
      {eMacroIdentify, "Control", 16, "", ""},
      {eMacroStatus, "Tester", 17, "", ""},
      {eMacroSleep, "", 0, "", ""},
      {eMacroTerminatePreparation, "Tester", 0, "", ""},
      {eMacroAutoTransitionOff, "", 0, "", ""},
  };
  // Must end the test on a mismatch, since the loop indexes both lists with the same counter.
  ASSERT_EQ(items.size(), expected.size());
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE("item " + std::to_string(i));
    const TExpected& want = expected[i];
    // The kind has to be settled before the record is touched: the record pointer carries no type,
    // and the switch casts it by kind. Going on with a wrong kind would read the record as a
    // different structure.
    ASSERT_EQ(items[i].kind, want.kind);
    std::string vd, devFunc, object;
    uint32_t job = 0;
    // Starts as the expected driver, so the comparison at the end of the loop passes unread for
    // the kinds whose case takes no driver from the record: the three create statements and the
    // sleep. For the others the case overwrites it.
    GDIDRIVER* driver = m_driver;
    switch (items[i].kind) {
      case eMacroInitiate: {
        auto* r = static_cast<TMacroRecord1*>(items[i].record);
        vd = Text(r->vdName), job = r->jobId, driver = r->driver;
        break;
      }
      case eMacroCreateFuncObj: {
        auto* r = static_cast<TMacroRecord3*>(items[i].record);
        vd = Text(r->vdName), job = r->jobId, devFunc = Text(r->devFuncName);
        break;
      }
      case eMacroCreateComObj:
      case eMacroCreateOperation: {
        auto* r = static_cast<TMacroRecord5*>(items[i].record);
        vd = Text(r->vdName), job = r->jobId, devFunc = Text(r->devFuncName), object = Text(r->objectName);
        break;
      }
      case eMacroRead: {
        auto* r = static_cast<TMacroRecord7*>(items[i].record);
        vd = Text(r->vdName), job = r->jobId, devFunc = Text(r->devFuncName), object = Text(r->objectName);
        driver = r->driver;
        break;
      }
      case eMacroExecute:
      case eMacroWrite: {
        auto* r = static_cast<TMacroRecord8*>(items[i].record);
        vd = Text(r->vdName), job = r->jobId, devFunc = Text(r->devFuncName), object = Text(r->objectName);
        driver = r->driver;
        break;
      }
      case eMacroIdentify:
      case eMacroStatus:
      case eMacroTerminatePreparation: {
        auto* r = static_cast<TMacroRecord2*>(items[i].record);
        vd = Text(r->vdName), job = r->jobId, driver = r->driver;
        break;
      }
      // A load through a DCD file leaves the DIT file name empty. The DIT load in
      // AlignmentThatGdiAttachFixedIsKept uses the same record type the other way round, with
      // empty DCD file and language.
      case eMacroLoadDriverDCD: {
        auto* r = static_cast<TMacroRecord15*>(items[i].record);
        EXPECT_EQ(Text(r->driverFile), kDriver);
        EXPECT_EQ(Text(r->dcdFile), kDCD);
        EXPECT_EQ(Text(r->ditFile), "");
        EXPECT_EQ(Text(r->language), "en");
        EXPECT_EQ(Text(r->dcdVersion), "1.0.0.0");
        EXPECT_EQ(Text(r->gdiVersion), "4.4.0.0");
        driver = r->driver;
        break;
      }
      case eMacroSleep:
        EXPECT_EQ(static_cast<TMacroRecord20*>(items[i].record)->milliseconds, 25u);
        break;
      case eMacroAutoTransitionOff:
        // This kind has no record structure of its own: the record pointer is the driver itself,
        // and casting it to one of the TMacroRecord types would be wrong.
        driver = static_cast<GDIDRIVER*>(items[i].record);
        break;
      default:
        break;
    }
    EXPECT_EQ(vd, want.vd);
    EXPECT_EQ(job, want.job);
    EXPECT_EQ(devFunc, want.devFunc);
    EXPECT_EQ(object, want.object);
    EXPECT_EQ(driver, m_driver);
  }

  // The initiates: transition ids, modules and connecting data (a text is
  // kind 15 on a GDI 4.4 driver).
  auto* control = static_cast<TMacroRecord1*>(items[1].record);
  auto* tester = static_cast<TMacroRecord1*>(items[2].record);
  EXPECT_EQ(control->transitionId, 0u);
  // The same number appears below as ulVDHandle in the three executes on Transitions, items 7, 11
  // and 12.
  EXPECT_EQ(tester->transitionId, 11u);
  // Module descriptors are found by the number in brackets of the VD definition, 0 for Control and
  // 100 for TestModule. Comparing pointers shows that the record refers to the driver's own
  // descriptor and not to a copy.
  EXPECT_EQ(control->module, m_driver->GetModuleDescriptor(0));
  EXPECT_EQ(tester->module, m_driver->GetModuleDescriptor(100));
  EXPECT_EQ(Text(tester->module->GetName()), "TestModule");
  EXPECT_EQ(Parameters(control->parameters), std::vector<std::string>{});
  EXPECT_EQ(Parameters(tester->parameters),
            (std::vector<std::string>{"szDeviceName[-1]=15:Prepared", "ulMaxVDs[-1]=6:4"}));

  // The other parameter lists: numbers, a character, indexed paths.
  auto* create = static_cast<TMacroRecord3*>(items[8].record);
  EXPECT_EQ(Parameters(create->parameters), std::vector<std::string>{"lChannel[-1]=6:31"});
  EXPECT_EQ(Parameters(static_cast<TMacroRecord8*>(items[13].record)->parameters),
            (std::vector<std::string>{"TTestScript[-1].key[0]=2:k", "count[-1]=6:1", "actions[2]=4:-1"}));
  for (size_t transition : {7, 11, 12}) {
    EXPECT_EQ(Parameters(static_cast<TMacroRecord8*>(items[transition].record)->parameters),
              std::vector<std::string>{"ulVDHandle[-1]=6:11"});
  }
  EXPECT_EQ(Parameters(static_cast<TMacroRecord8*>(items[15].record)->parameters), std::vector<std::string>{});

  // The descriptors the create statements made, with their data.
  MODULEDESCRIPTOR* testModule = m_driver->GetModuleDescriptor(100);
  // The function object is looked up by the two numbers of its definition, module 100 and
  // interface 200, independently of the item, and then compared with the pointer the create
  // statement put in its record.
  INTERFACEDESCRIPTOR* testFunction = testModule->GetInterfaceDescriptor(200);
  ASSERT_NE(testFunction, nullptr);
  EXPECT_EQ(create->funcObj, testFunction);
  ASSERT_NE(testFunction->GetInDataObj(), nullptr);
  EXPECT_EQ(Text(testFunction->GetInDataObj()->GetInstanceName()), "lChannel");
  // TMacroRecord5 serves both communication objects and operations, and its descriptor field
  // points to either. Item 9 is therefore compared with communication object 4, item 10 with
  // operation 10.
  EXPECT_EQ(static_cast<TMacroRecord5*>(items[9].record)->descriptor, testFunction->GetComObjDescriptor(4));
  EXPECT_EQ(static_cast<TMacroRecord5*>(items[10].record)->descriptor, testFunction->GetDescriptor(10));
  // The path is module 0, interface 2, operation 11. The two outer lookups are not checked for
  // null, as item 3 has already created the interface.
  OPERATIONDESCRIPTOR* start = m_driver->GetModuleDescriptor(0)->GetInterfaceDescriptor(2)->GetDescriptor(11);
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(static_cast<TMacroRecord5*>(items[4].record)->descriptor, start);
  ASSERT_NE(start->GetInDataObj(), nullptr);
  EXPECT_EQ(Text(start->GetInDataObj()->GetInstanceName()), "ulVDHandle");
  // An operation without output parameters has no output data object at all, rather than an empty
  // one.
  EXPECT_EQ(start->GetOutDataObj(), nullptr);

  // The VD table and the map of created drivers.
  CParserManager* manager = host.GetParserManager();
  // One entry for each of the two initiates. The termination of Tester further down the macro does
  // not take its entry out of the table.
  EXPECT_EQ(manager->CountVDs(), 2u);
  GDIDRIVER* prepared = nullptr;
  EXPECT_EQ(host.GetPreparedDriver(prepared), 0);
  EXPECT_EQ(prepared, m_driver);
  // Loaded by the fixture before, as by another workspace: the name the
  // macro gives it is the macro's own.
  EXPECT_EQ(Text(m_driver->GetInstanceName()), "");
}

// The global block of a load: the data types become named types of the
// driver; function-object, communication-object and operation definitions
// go into the description table of modules that earlier macros initiated
// (a module without descriptor fails the parse, see below).
TEST_F(ParserManagerTest, GlobalDefinitionsStandInTheDescriptionTable) {
  // Uses a host of its own, so what the load below finds is in the driver and not left over in the
  // parser manager. Without this call module 100 would have no descriptor and the definitions of
  // the block would fail.
  InitiateModules();
  GDIMACROENGINE& host = NewHost();
  const std::string load = LoadStatement();
  ASSERT_EQ(ParseText(host, load.substr(0, load.size() - 1) +
                                "\n[GLOBALDCDDEF_BEGIN]\n"
                                "@ <E> { eOff = 0, eOn = 1, eWide = 70000 } TMode;\n"
                                "@ <ST> { <L> count; <L> actions[8]; } TScriptPart;\n"
                                "@ <U> ( TMode ) { eOff = <L> lOff; eOn = <D> dOn; <C> cOther; } TModeValue;\n"
                                "@ <SQ> [16] { <US> } TSamples;\n"
                                "@ FO: TestFunction ( 100 ; 200 ) [NO_PARAMETER];\n"
                                "@ COA: value ( 100 ; 200 ; 1 ) [PARAMETER_BEGIN] <L> value; [PARAMETER_END];\n"
                                "@ COA-RO: serial ( 100 ; 200 ; 2 ) [PARAMETER_BEGIN] <L> serial; [PARAMETER_END];\n"
                                "@ COP: gain ( 100 ; 200 ; 3 ) [PARAMETER_BEGIN] <L> gain; [PARAMETER_END];\n"
                                "@ OP: run ( 100 ; 200 ; 10 ) [NO_INPUTPARAMETER] [OUTPUTPARAMETER_BEGIN] <L> runs; "
                                "[OUTPUTPARAMETER_END];\n"
                                "[GLOBALDCDDEF_END];\n"),
            0)
      << Text(host.GetParserManager()->GetErrorText());

  // The numbers in a definition's brackets are the lookup keys: module, interface and, for objects
  // and operations, the object's own number. "value ( 100 ; 200 ; 1 )" is therefore communication
  // object 1 of interface 200 in module 100.
  INTERFACEDESCRIPTOR* testFunction = m_driver->GetModuleDescriptor(100)->GetInterfaceDescriptor(200);
  ASSERT_NE(testFunction, nullptr);
  EXPECT_EQ(Text(testFunction->GetName()), "TestFunction");
  // Attribute, read-only attribute, parameter: kind, flag and data.
  struct TComObj {
    uint32_t id;
    const char* name;
    int32_t kind;
    uint8_t readOnly;
  };
  // The keyword of the definition decides kind and flag: COA gives an attribute, COA-RO an
  // attribute with the read-only flag set, and COP a parameter. The name also becomes the instance
  // name of the data, since each definition names its data like itself.
  for (const TComObj& want : {TComObj{1, "value", eDescriptorAttribute, 0}, TComObj{2, "serial", eDescriptorAttribute, 1},
                              TComObj{3, "gain", eDescriptorParameter, 0}}) {
    SCOPED_TRACE(want.name);
    COMOBJDESCRIPTOR* comObj = testFunction->GetComObjDescriptor(want.id);
    ASSERT_NE(comObj, nullptr);
    EXPECT_EQ(Text(comObj->GetName()), want.name);
    EXPECT_EQ(comObj->GetKind(), want.kind);
    EXPECT_EQ(comObj->IsReadOnly(), want.readOnly);
    ASSERT_NE(comObj->GetInDataObj(), nullptr);
    EXPECT_EQ(Text(comObj->GetInDataObj()->GetInstanceName()), want.name);
    EXPECT_EQ(comObj->GetInDataObj()->GetDataType(), dt_Long);
  }
  OPERATIONDESCRIPTOR* run = testFunction->GetDescriptor(10);
  ASSERT_NE(run, nullptr);
  // Each direction is decided separately: [NO_INPUTPARAMETER] leaves the input data null, while
  // the output block gives the operation its data object "runs".
  EXPECT_EQ(run->GetInDataObj(), nullptr);
  ASSERT_NE(run->GetOutDataObj(), nullptr);
  EXPECT_EQ(Text(run->GetOutDataObj()->GetInstanceName()), "runs");

  // A second parse by the same host, placed before the lookups on purpose of order: the named
  // types of the first macro must still be found in the driver after another macro has been
  // parsed.
  ASSERT_EQ(Parse(host, MACRO_DATA "/prep.mac"), 0) << Text(host.GetParserManager()->GetErrorText());
  // The global data types: named types of the driver.
  GDIDATA* mode = Member(m_driver, "TMode");
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(mode->GetDataType(), dt_Enum);
  // TMode is the name of the type, by which the driver finds it. No variable was declared with it,
  // so the instance name is empty.
  EXPECT_EQ(Text(mode->GetInstanceName()), "");
  struct TEnumerator {
    const char* name;
    // Sixteen bits wide, which is why eWide does not come back as written: 70000 - 65536 = 4464.
    int16_t value;
  };
  uint32_t count = 0;
  mode->GetEnumMemberCount(count);
  ASSERT_EQ(count, 3u);
  // 70000 keeps its low 16 bits.
  const TEnumerator enumerators[] = {{"eOff", 0}, {"eOn", 1}, {"eWide", 4464}};
  for (uint32_t i = 0; i < 3; ++i) {
    STRING name;
    int16_t value = 0;
    ASSERT_EQ(mode->GetEnumMember(i, name, value), 0);
    EXPECT_EQ(Text(name), enumerators[i].name);
    EXPECT_EQ(value, enumerators[i].value);
  }
  GDIDATA* modeValue = Member(m_driver, "TModeValue");
  ASSERT_NE(modeValue, nullptr);
  GDIDATA* switchNode = nullptr;
  // The macro text gives the union's switch only a type, TMode. The node made for it is called
  // "Switch" and is an enumeration like that type.
  ASSERT_EQ(modeValue->GetSwitchObj(switchNode), 0);
  EXPECT_EQ(Text(switchNode->GetInstanceName()), "Switch");
  EXPECT_EQ(switchNode->GetDataType(), dt_Enum);
  uint32_t members = 0;
  modeValue->GetUnionMemberCount(members);
  ASSERT_EQ(members, 3u);
  // The default member first (made with the union), then the labels.
  struct TUnionCase {
    const char* name;
    // The label is the number of the enumerator the case names, so eOff gives 0 and eOn gives 1.
    // The default member also reports 0, the same as lOff; only isDefault separates the two.
    int32_t label;
    uint8_t isDefault;
  };
  const TUnionCase cases[] = {{"cOther", 0, 1}, {"lOff", 0, 0}, {"dOn", 1, 0}};
  for (uint32_t i = 0; i < 3; ++i) {
    GDIDATA* member = nullptr;
    // The starting values -1 and 9 occur in no row of the table, so an output that GetUnionMember
    // failed to write would show up as a mismatch.
    int32_t label = -1;
    uint8_t isDefault = 9;
    ASSERT_EQ(modeValue->GetUnionMember(i, member, label, isDefault), 0);
    EXPECT_EQ(Text(member->GetInstanceName()), cases[i].name);
    EXPECT_EQ(label, cases[i].label);
    EXPECT_EQ(isDefault, cases[i].isDefault);
    EXPECT_FALSE(m_driver->IsMember(member)) << "the union owns its members";
  }
  GDIDATA* samples = Member(m_driver, "TSamples");
  ASSERT_NE(samples, nullptr);
  EXPECT_EQ(samples->GetDataType(), dt_Sequence);
  // The 16 written in brackets is the sequence's upper bound, not a current length.
  EXPECT_EQ(samples->GetMaxElementNumber(), 16u);
  GDIDATA* part = Member(m_driver, "TScriptPart");
  ASSERT_NE(part, nullptr);
  GDIDATA* actions = nullptr;
  // Struct members count from 0 in the order of the text, so 1 is actions, which follows count.
  // The suffix [8] makes it an array of eight elements that keeps its own name.
  ASSERT_EQ(part->GetStructMember(1, actions), 0);
  EXPECT_EQ(actions->GetDataType(), dt_Array);
  EXPECT_EQ(actions->GetMaxElementNumber(), 8u);
  EXPECT_EQ(Text(actions->GetInstanceName()), "actions");
}

// A macro that ends its parse: the code of the parse and the last code.
struct TFailure {
  const char* name;
  std::string text;
  // The code GetLastCode gives after the parse, which tells the failures apart. The parse itself
  // returns COCODE_MACRO_SYNTAX for every row.
  int16_t lastCode;
};

TEST_F(ParserManagerTest, FailedActionsEndTheParseWithTheirCode) {
  // Each text is parsed behind kModules, so the driver name Prep and the VDs Ctrl and Tester are
  // known when the failing statement comes. The rows built from this text load the driver a second
  // time under the same name, only to have a load statement that can carry a global block.
  const std::string load = LoadStatement();
  const std::vector<TFailure> failures = {
      {"unknown VD", "[GDI_STATUS] VDINSTANCENAME: Nobody; JOBID: 1;", COERR_VDCONNECTIONNOTFOUND},
      {"unknown VD of a create",
       "[GDI_CREATEFUNCOBJ] VDINSTANCENAME: Nobody; DEVFUNCINSTANCENAME: F; JOBID: 1; [DCDDEF_BEGIN] "
              "FO: TestFunction ( 100 ; 200 ) [NO_PARAMETER] [DCDDEF_END] [NO_SET_PARAMETER];",
       COERR_VDCONNECTIONNOTFOUND},
      {"union label naming no enumerator",
       load.substr(0, load.size() - 1) +
           " [GLOBALDCDDEF_BEGIN] @ <E> { eFirst = 1 } TEnum; @ <U> ( TEnum ) { eFirst = <L> a; eOther = <L> b; } TUnion; "
           "[GLOBALDCDDEF_END];",
       COCODE_NODE_MISSING},
      {"GDI version 4.6", LoadStatement("4.6.0.0"), COCODE_GDI_VERSION},
      {"module without descriptor",
       load.substr(0, load.size() - 1) + " [GLOBALDCDDEF_BEGIN] @ FO: Lost ( 999 ; 1 ) [NO_PARAMETER]; "
                                         "[GLOBALDCDDEF_END];",
       COERR_MODULNOTFOUND},
      {"operation of an unknown interface",
       load.substr(0, load.size() - 1) + " [GLOBALDCDDEF_BEGIN] @ <L> TAny; @ FO: TestFunction ( 100 ; 200 ) "
                                         "[NO_PARAMETER]; @ OP: lost ( 100 ; 999 ; 1 ) "
                                         "[NO_INPUTPARAMETER] [NO_OUTPUTPARAMETER]; [GLOBALDCDDEF_END];",
       COERR_DEVFUNCNOTFOUND},
      {"VD definition with attached definitions",
       "[GDI_INITIATE] DRIVERINSTANCENAME: Prep; [DCDDEF_BEGIN] VD: TestModule ( 100 ) [PARAMETER_BEGIN] "
              "@ FO: Inner ( 100 ; 200 ) [NO_PARAMETER]; <L> port; [PARAMETER_END] [DCDDEF_END] "
              "VDINSTANCENAME: V; TRANSITION-ID: 0; JOBID: 1; [NO_SET_PARAMETER];",
       COCODE_WRONG_DATATYPE},
      {"unknown driver instance name", "[AUTOTRANSITION_ON] DRIVERINSTANCENAME: Nobody;",
       macroactions::kMacroCodeNoDriver},
      {"unknown named type",
       "[GDI_INITIATE] DRIVERINSTANCENAME: Prep; [DCDDEF_BEGIN] VD: TestModule ( 100 ) [PARAMETER_BEGIN] "
              "TNowhere port; [PARAMETER_END] [DCDDEF_END] VDINSTANCENAME: V; TRANSITION-ID: 0; JOBID: 1; "
              "[NO_SET_PARAMETER];",
       COCODE_MEMBER_UNKNOWN},
      {"communication object of an interface the VD lacks",
       "[GDI_CREATECOMMOBJ] VDINSTANCENAME: Tester; DEVFUNCINSTANCENAME: F; COMOBJINSTANCENAME: C; "
              "JOBID: 1; [DCDDEF_BEGIN] COA: a ( 100 ; 777 ; 1 ) [PARAMETER_BEGIN] <L> a; [PARAMETER_END] "
              "[DCDDEF_END];",
       COERR_MEMORY},
  };
  for (const TFailure& failure : failures) {
    SCOPED_TRACE(failure.name);
    // A new host for each row gives it an empty VD table and a last code of its own. The driver is
    // shared by all rows, so definitions made by one row could be seen by the next; the numbers
    // meant to be unknown, 999 and 777, must not be defined anywhere in the table.
    GDIMACROENGINE& host = NewHost();
    // What the failing statement had built is freed at the end of the
    // parse, and the items of the statements before it with it: a failed
    // parse leaves nothing to run.
    EXPECT_EQ(ParseText(host, kModules + failure.text), COCODE_MACRO_SYNTAX);
    EXPECT_EQ(host.GetParserManager()->GetLastCode(), failure.lastCode);
    // The load and the two initiates of kModules succeeded before the failure, so up to three
    // items existed and had to be dropped.
    EXPECT_EQ(host.CountItems(), 0u);
  }
}

// A load statement names the driver object it makes and gives it the
// version of its text; a driver another holder has loaded (the fixture's,
// as another workspace's) keeps its name and the version of its
// description, and the macro's statements find it by the name they give.
TEST_F(ParserManagerTest, GdiVersionTextsSelectTheirIndex) {
  struct TVersion {
    const char* text;
    int32_t index;
    uint8_t is42;
    uint8_t is44or45;
  };
  const TVersion versions[] = {
      {"4.2.0.0", 0, 1, 0}, {"4.3.0.0", 1, 0, 0}, {"4.4.9.9", 2, 0, 1}, {"4.5.1.0", 3, 0, 1},
  };
  // Taken before any macro runs, so the first loop can show that four loads with different version
  // texts leave the loaded driver as it was.
  const uint8_t loadedIs44or45 = m_driver->IsVersion44_45();
  for (const TVersion& version : versions) {
    SCOPED_TRACE(version.text);
    EXPECT_EQ(macroactions::GdiVersionIndex(version.text), version.index);
    GDIMACROENGINE& host = NewHost();
    ASSERT_EQ(ParseText(host, LoadStatement(version.text) + kInitiateByName), 0)
        << Text(host.GetParserManager()->GetErrorText());
    EXPECT_EQ(m_driver->IsVersion44_45(), loadedIs44or45) << "the loaded driver's version changed";
    EXPECT_EQ(Text(m_driver->GetInstanceName()), "");
  }
  // From here on the load statement has to create the driver object, and only then do its version
  // text and instance name take effect. The same macro text is used in both loops, so the
  // difference comes from the driver alone.
  ForgetDrivers();
  for (const TVersion& version : versions) {
    SCOPED_TRACE(std::string("a driver of the macro's own, ") + version.text);
    GDIMACROENGINE& host = NewHost();
    ASSERT_EQ(ParseText(host, LoadStatement(version.text) + kInitiateByName), 0)
        << Text(host.GetParserManager()->GetErrorText());
    GDIDRIVER* made = nullptr;
    // The driver is fetched from the host because m_driver is null since ForgetDrivers.
    ASSERT_EQ(host.GetPreparedDriver(made), 0);
    EXPECT_EQ(made->IsVersion42(), version.is42);
    EXPECT_EQ(made->IsVersion44_45(), version.is44or45);
    EXPECT_EQ(Text(made->GetInstanceName()), "Prep");
    // Needed in every round: a driver left loaded would keep the version of this round, and the
    // next version text would have no effect. Both host and made are invalid after it.
    ForgetDrivers();
  }
  // An unsupported version is checked twice, directly through the index and through a whole parse,
  // where it ends the load with COCODE_GDI_VERSION as the last code.
  for (const char* unsupported : {"4.6.0.0", "5.2.0.0", "1.0.0.0"}) {
    EXPECT_EQ(macroactions::GdiVersionIndex(unsupported), -1) << unsupported;
    GDIMACROENGINE& host = NewHost();
    EXPECT_EQ(ParseText(host, LoadStatement(unsupported)), COCODE_MACRO_SYNTAX) << unsupported;
    EXPECT_EQ(host.GetParserManager()->GetLastCode(), COCODE_GDI_VERSION) << unsupported;
  }
}

TEST_F(ParserManagerTest, TextParametersAreFunctionReferencesOfTheDriversVersion) {
  // The macro's own driver object, whose version the load statement gives.
  ForgetDrivers();
  for (const char* version : {"4.3.0.0", "4.4.0.0"}) {
    SCOPED_TRACE(version);
    GDIMACROENGINE& host = NewHost();
    // Longer than the 255 characters a text value keeps, so the comparison below covers the cut as
    // well. The execute statement names a function object F and an operation O that no statement
    // has created; the parse accepts this.
    const std::string longText(300, 'x');
    ASSERT_EQ(ParseText(host, LoadStatement(version) +
                                  "[GDI_INITIATE] DRIVERINSTANCENAME: Prep; [DCDDEF_BEGIN] VD: TestModule ( 100 ) "
                                  "[NO_PARAMETER] [DCDDEF_END] VDINSTANCENAME: T2; TRANSITION-ID: 0; JOBID: 1; "
                                  "[NO_SET_PARAMETER];\n"
                                  "[GDI_EXECUTE] VDINSTANCENAME: T2; DEVFUNCINSTANCENAME: F; "
                                  "OPERATIONINSTANCENAME: O; JOBID: 1; [BEGIN_SET_PARAMETER] who = \"" +
                                  longText + "\"; [END_SET_PARAMETER];"),
              0)
        << Text(host.GetParserManager()->GetErrorText());
    TMacroItem item;
    // Index 2 is the execute statement, after the load at 0 and the initiate at 1.
    ASSERT_EQ(host.ReadItem(2, item), 0);
    ASSERT_EQ(item.kind, static_cast<uint32_t>(eMacroExecute));
    TMacroParameter parameter;
    ASSERT_EQ(static_cast<TMacroRecord8*>(item.record)->parameters.Read(0, parameter), 0);
    // The same macro text gives kind 14 on a 4.3 driver and 15 on a 4.4 driver, so the kind
    // depends on the version the load gave the driver and not on how the parameter is written.
    EXPECT_EQ(parameter.value.kind, std::string(version) == "4.3.0.0" ? 14 : 15);
    // Of the 300 characters the first 255 remain. Reading the value as a C string also shows that
    // it ends right behind them.
    EXPECT_EQ(std::string(parameter.value.value.text), longText.substr(0, 255));
    ForgetDrivers();
  }
}

// Two initiates with the same VD name on different modules, 0 and 100, are both accepted. The
// module then tells which of the two a lookup found.
TEST_F(ParserManagerTest, LaterStatementsFindTheFirstOfTwoVDsOfOneName) {
  InitiateModules();
  GDIMACROENGINE& host = NewHost();
  ASSERT_EQ(ParseText(host, LoadStatement() +
                                "[GDI_INITIATE] DRIVERINSTANCENAME: Prep; [DCDDEF_BEGIN] VD: Control ( 0 ) "
                                "[NO_PARAMETER] [DCDDEF_END] VDINSTANCENAME: Twin; TRANSITION-ID: 0; JOBID: 1; "
                                "[NO_SET_PARAMETER];\n"
                                "[GDI_INITIATE] DRIVERINSTANCENAME: Prep; [DCDDEF_BEGIN] VD: TestModule ( 100 ) "
                                "[NO_PARAMETER] [DCDDEF_END] VDINSTANCENAME: Twin; TRANSITION-ID: 0; JOBID: 2; "
                                "[NO_SET_PARAMETER];\n"
                                "[GDI_CREATEFUNCOBJ] VDINSTANCENAME: Twin; DEVFUNCINSTANCENAME: F; JOBID: 3; "
                                "[DCDDEF_BEGIN] FO: TransitionFct ( 0 ; 2 ) [NO_PARAMETER] [DCDDEF_END] "
                                "[NO_SET_PARAMETER];\n"),
            0)
      << Text(host.GetParserManager()->GetErrorText());
  // The second Twin does not replace the first: both stand in the table, and a lookup by name
  // stops at the earlier one.
  EXPECT_EQ(host.GetParserManager()->CountVDs(), 2u);
  TVDEntry entry;
  ASSERT_TRUE(host.GetParserManager()->FindVD("Twin", entry));
  EXPECT_EQ(entry.module, m_driver->GetModuleDescriptor(0));
  EXPECT_FALSE(host.GetParserManager()->FindVD("twin", entry)) << "names compare case-sensitively";
  TMacroItem item;
  // Index 3 is the create statement, after the load and the two initiates.
  ASSERT_EQ(host.ReadItem(3, item), 0);
  auto* record = static_cast<TMacroRecord3*>(item.record);
  EXPECT_EQ(record->funcObj->GetModuleDescriptor(), m_driver->GetModuleDescriptor(0));
}

// The first load defines TLent as a global type of the driver from library B, the second load
// names the test driver Prep, and the initiate on Prep then uses TLent, which Prep itself does not
// have. The parser has to look for the type in another driver and bring a copy over.
TEST_F(ParserManagerTest, NamedTypeOfAnotherDriverIsCopiedAndThatDriverBecomesCurrent) {
  GDIMACROENGINE& host = NewHost();
  // Set before the parse, because the alignment is applied when the macro loads the driver.
  host.SetMacroAlignment(8);
  ASSERT_EQ(ParseText(host, "[LOAD_DRIVER] DRIVER: ../testdriver/libGdiTestDriverB.so; DRIVERINSTANCENAME: "
                            "Lender; DCDFILE: ./testdriver.dcd; LANGUAGE: en; DCDVERSION: 1.0.0.0; "
                            "GDIVERSION: 4.4.0.0; [GLOBALDCDDEF_BEGIN] @ <ST> { <L> a; <S> b; } TLent; "
                            "[GLOBALDCDDEF_END];\n" +
                                LoadStatement() +
                                "[GDI_INITIATE] DRIVERINSTANCENAME: Prep; [DCDDEF_BEGIN] VD: TestModule ( 100 ) "
                                "[PARAMETER_BEGIN] TLent lentValue; [PARAMETER_END] [DCDDEF_END] "
                                "VDINSTANCENAME: Borrower; TRANSITION-ID: 0; JOBID: 1; [NO_SET_PARAMETER];\n"),
            0)
      << Text(host.GetParserManager()->GetErrorText());
  GDIDRIVER* lender = m_engine.FindDriverByInstanceName(STRING("Lender"));
  ASSERT_NE(lender, nullptr);
  ASSERT_NE(lender, m_driver);
  ASSERT_NE(Member(lender, "TLent"), nullptr);
  // A driver the macro created takes the macro's alignment.
  TeAligmentSetting setting = eAlignmentDefault;
  // GetDriverAlignment returns the alignment and writes its origin into the argument. Here 8 comes
  // from the macro host, reported as eAlignmentCaller; the next test shows the case where the
  // driver itself fixed the value.
  EXPECT_EQ(lender->GetDriverAlignment(setting), 8);
  EXPECT_EQ(setting, eAlignmentCaller);

  TMacroItem item;
  ASSERT_EQ(host.ReadItem(2, item), 0);
  ASSERT_EQ(item.kind, static_cast<uint32_t>(eMacroInitiate));
  auto* record = static_cast<TMacroRecord1*>(item.record);
  EXPECT_EQ(record->driver, m_driver);
  // The record keeps Prep, the driver its statement named, while the parser manager's current
  // driver has moved to the one that lent the type. Code that reads the current driver after such
  // a statement must not expect the statement's driver.
  EXPECT_EQ(host.GetParserManager()->GetCurrentDriver(), lender);
  // The module's connecting data is a copy in the test driver; the copy
  // the lender made for it is gone from there.
  GDIDATA* data = record->module->GetInitiateParamData();
  ASSERT_NE(data, nullptr);
  // The copy must belong to the borrowing driver completely: its driver pointer and the membership
  // are checked separately, as is its name, which is the parameter's and not the type's.
  EXPECT_EQ(data->GetGDIDriverPtr(), m_driver);
  EXPECT_TRUE(m_driver->IsMember(data));
  EXPECT_EQ(Text(data->GetInstanceName()), "lentValue");
  EXPECT_EQ(Member(m_driver, "TLent"), data) << "the test driver has no other value of the type";
  uint32_t members = 0;
  data->GetStructMemberCount(members);
  // Both struct members, a and b, came along with the copy.
  EXPECT_EQ(members, 2u);
  // Both drivers were created by macros of this host or another.
  GDIDRIVER* first = nullptr;
  EXPECT_EQ(host.GetParserManager()->GetPreparedDrivers().Find(lender, first), 0);
}

TEST_F(ParserManagerTest, AlignmentThatGdiAttachFixedIsKept) {
  // The control functions must act on the same loaded library as the driver the engine opens. That
  // holds as long as FAKE_DRIVER and kFake name the same file, since dlopen keeps one copy of a
  // file and its data.
  void* library = dlopen(FAKE_DRIVER, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr);
  const FAKE_DRIVER_CONTROL* fake =
      reinterpret_cast<PFN_GdiFakeDriver_Control>(dlsym(library, "GdiFakeDriver_Control"))();
  fake->reset();
  // Has to be set before the driver is loaded below, as the answer to the attach is what fixes its
  // alignment. The reset before it clears what an earlier test may have set.
  fake->setAttachAnswer(4);
  constexpr const char* kFake = "../testdriver/libGdiFakeDriver.so";
  GDIDRIVER* driver = m_engine.CreateGDIDriver(STRING(kFake), true);
  ASSERT_NE(driver, nullptr);
  GDIERROR error{};
  ASSERT_EQ(driver->LoadDriverWithDCD(STRING(kDCD), STRING(kFake), STRING("en_US"), nullptr, 30000, 0, &error), 0);
  TeAligmentSetting setting = eAlignmentDefault;
  // Establishes the starting point: the driver has alignment 4 by its own choice. Without it, the
  // final comparison would not show that the macro's 8 was refused.
  ASSERT_EQ(driver->GetDriverAlignment(setting), 4);
  ASSERT_EQ(setting, eAlignmentDriver);

  GDIMACROENGINE& host = NewHost();
  host.SetMacroAlignment(8);
  // Capturing starts before the parse, which prints the messages, and Finish is called before the
  // checks, so the text is complete when it is searched.
  gditest::COutputCapture output(STDOUT_FILENO);
  const int16_t result = ParseText(host, std::string("[LOAD_DRIVER] DRIVER: ") + kFake +
                                             "; DRIVERINSTANCENAME: Fake; DITFILE: ./testdriver_en_US.dit; "
                                             "DCDVERSION: 1.0.0.0; GDIVERSION: 4.3.0.0;");
  const std::string printed = output.Finish();
  EXPECT_EQ(result, 0);
  // The message is expected from both functions, each with the kept alignment 4 and the ignored 8.
  // A refused alignment is reported but does not fail the parse.
  for (const char* function : {"CParserManager::CreateNewDriver", "CParserManager::LoadDriver"}) {
    EXPECT_NE(printed.find(std::string(function) + " (" + kFake +
                           ") : Alignment already determined via GDI_Attach (4) - ignore macro alignment (8)\n"),
              std::string::npos)
        << printed;
  }
  EXPECT_EQ(driver->GetDriverAlignment(setting), 4);
  EXPECT_EQ(setting, eAlignmentDriver);
  TMacroItem item;
  ASSERT_EQ(host.ReadItem(0, item), 0);
  // Giving DITFILE instead of DCDFILE changes the kind of the item, while the record type stays
  // TMacroRecord15. The fields the statement leaves out, DCD file and language, are empty.
  ASSERT_EQ(item.kind, static_cast<uint32_t>(eMacroLoadDriverDIT));
  auto* record = static_cast<TMacroRecord15*>(item.record);
  EXPECT_EQ(record->driver, driver);
  EXPECT_EQ(Text(record->ditFile), "./testdriver_en_US.dit");
  EXPECT_EQ(Text(record->dcdFile), "");
  EXPECT_EQ(Text(record->language), "");
  EXPECT_EQ(Text(record->gdiVersion), "4.3.0.0");

  // The order matters: the driver is deleted while the library is still held open, and the reset
  // goes through a pointer obtained from that library, so it must come before dlclose.
  m_engine.DeleteGDIDriver(driver);
  fake->reset();
  dlclose(library);
}

TEST_F(ParserManagerTest, LocalDefinitionsMergeOntoTheFinalType) {
  GDIMACROENGINE& host = NewHost();
  // Two local function objects and a local type; the final struct carries
  // both definitions to the create statement, which registers them.
  ASSERT_EQ(ParseText(host, kModules +
                                "[GDI_CREATEFUNCOBJ] VDINSTANCENAME: Tester; DEVFUNCINSTANCENAME: F; JOBID: 1; "
                                "[DCDDEF_BEGIN] FO: TestFunction ( 100 ; 200 ) [PARAMETER_BEGIN] "
                                "@ FO: First ( 100 ; 301 ) [NO_PARAMETER]; @ <S> TShort; "
                                "@ FO: Second ( 100 ; 302 ) [NO_PARAMETER]; "
                                "<ST> { First one; TShort s; Second two; } TBoth; [PARAMETER_END] [DCDDEF_END] "
                                "[NO_SET_PARAMETER];\n"),
            0)
      << Text(host.GetParserManager()->GetErrorText());
  // Interfaces 301 and 302 appear only as local definitions inside the parameters of TestFunction,
  // yet they end up in the module beside interface 200. Checking both shows that the second
  // definition did not displace the first, although the plain type TShort stands between them.
  MODULEDESCRIPTOR* module = m_driver->GetModuleDescriptor(100);
  ASSERT_NE(module->GetInterfaceDescriptor(301), nullptr);
  ASSERT_NE(module->GetInterfaceDescriptor(302), nullptr);
  EXPECT_EQ(Text(module->GetInterfaceDescriptor(301)->GetName()), "First");
  EXPECT_EQ(Text(module->GetInterfaceDescriptor(302)->GetName()), "Second");
  // A plain type defined locally serves the statement and then leaves the driver, unlike the
  // global types of a load, which remain its named types.
  EXPECT_EQ(Member(m_driver, "TShort"), nullptr);
  // The reference types of the function objects stay for later statements.
  ASSERT_NE(Member(m_driver, "First"), nullptr);
  EXPECT_EQ(Member(m_driver, "First")->GetDataType(), dt_DevFuncRef44);
  GDIDATA* both = module->GetInterfaceDescriptor(200)->GetInDataObj();
  ASSERT_NE(both, nullptr);
  uint32_t members = 0;
  // One, s and two: the struct is complete with both references and the short, although TShort
  // itself is no longer a member of the driver.
  both->GetStructMemberCount(members);
  EXPECT_EQ(members, 3u);
  EXPECT_EQ(both->GetAPIObject(), nullptr);
}

TEST_F(ParserManagerTest, FailedParseLeavesNoAttachedDefinitionsBehind) {
  // Both failing macros go through the same host, so the second parse also shows that a failed
  // parse leaves the host usable.
  GDIMACROENGINE& host = NewHost();
  // The function object's definition, its data carrying the local
  // definition, is complete when the parameters fail to parse.
  EXPECT_EQ(ParseText(host, kModules +
                                "[GDI_CREATEFUNCOBJ] VDINSTANCENAME: Tester; DEVFUNCINSTANCENAME: F; JOBID: 1; "
                                "[DCDDEF_BEGIN] FO: TestFunction ( 100 ; 200 ) [PARAMETER_BEGIN] "
                                "@ FO: Kept ( 100 ; 303 ) [NO_PARAMETER]; <ST> { Kept k; } TKept; "
                                "[PARAMETER_END] [DCDDEF_END] [BEGIN_SET_PARAMETER] k = ; [END_SET_PARAMETER];"),
            COCODE_MACRO_SYNTAX);
  EXPECT_EQ(host.GetParserManager()->GetLastCode(), -1030);
  // A global block fails after its lists were built.
  EXPECT_EQ(ParseText(host, LoadStatement().substr(0, LoadStatement().size() - 1) +
                                " [GLOBALDCDDEF_BEGIN] @ <L> TAny; @ FO: G ( 100 ; 304 ) [NO_PARAMETER]; "
                                "@ COA: c ( 100 ; 304 ; 1 ) [PARAMETER_BEGIN] @ FO: H ( 100 ; 305 ) "
                                "[NO_PARAMETER]; <L> c; [PARAMETER_END]; [GLOBALDCDDEF_END] oops"),
            COCODE_MACRO_SYNTAX);
  // Module 100 is there because the first macro's initiate had run before the failure: a failed
  // parse drops its items, but not the module descriptors already made. The second macro relies on
  // this too, as it has no initiate of its own.
  MODULEDESCRIPTOR* module = m_driver->GetModuleDescriptor(100);
  // Three places a definition can be waiting when the parse fails: 303 local to a function
  // object's parameters, 304 directly in a global block, and 305 inside the parameters of a
  // definition in that block. None may reach the description table.
  for (uint32_t id : {303u, 304u, 305u}) {
    EXPECT_EQ(module->GetInterfaceDescriptor(id), nullptr) << id;
  }
  EXPECT_EQ(host.CountItems(), 0u) << "a failed parse leaves no items";
}

}  // namespace
