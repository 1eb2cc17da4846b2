// Virtual device connections on real driver libraries: opening and closing
// on the test driver, driver errors and warnings, asynchronous opens and
// closes completed by the fake driver, identify and status with the text
// rules of each GDI version, and completions: unknown jobs, two drivers at
// once, a cancelled job.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "COErr.h"
#include "DriverProtocolFile.h"
#include "EngineGlobals.h"
#include "EngineTestPoint.h"
#include "FakeDriverControl.h"
#include "GDIDevFuncMember.h"
#include "GDIDeviceFunction.h"
#include "GDIDriver.h"
#include "GDIEngine.h"
#include "OrderThread.h"
#include "OutputCapture.h"
#include "PaTestControl.h"
#include "RecordingEngineCallback.h"
#include "VDConnection.h"

namespace {

using enginetest::ProtocolHasSince;
using enginetest::ProtocolSize;

// A STRING without a character pointer reads as empty, so the comparisons below do not tell a null
// text from an empty one.
std::string Text(const STRING& text) {
  return text.AsCharPtr() != nullptr ? text.AsCharPtr() : "";
}

std::string Fixture(const char* name) {
  return std::string(DCD_FIXTURES) + "/" + name;
}

// An owner that also notes the identify record's driver name when the
// identify completion reaches it.
class CIdentOwner : public CRecordingEngineCallback {
 public:
  // The name is noted before the base class records the call, because the test reads it as soon as
  // WaitForCalls returns.
  int16_t GDIECB_Ident(GDIINSTANCE* o, GDIERROR* e) override {
    if (m_record != nullptr) m_nameSeen = Text(m_record->DriverName);
    return CRecordingEngineCallback::GDIECB_Ident(o, e);
  }
  // Belongs to the test, which sets it before the asynchronous call; while it is null, no name is
  // noted.
  GDIIdentData* m_record = nullptr;
  std::string m_nameSeen;
};

// Gives each test an engine, an owner that records callbacks and the control of the fake driver.
// The library is opened here as well as by the engine; both refer to the same loaded copy, so what
// a test sets through m_fake steers the driver the engine calls.
class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_library = dlopen(FAKE_DRIVER, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(m_library, nullptr);
    m_fake = reinterpret_cast<PFN_GdiFakeDriver_Control>(dlsym(m_library, "GdiFakeDriver_Control"))();
    m_fake->reset();
    m_protocolStart = ProtocolSize();
  }

  // The order matters: the drivers go first, while the library they call is still loaded, and the
  // control is reset before dlclose, since it belongs to that library.
  void TearDown() override {
    for (GDIDRIVER* driver : m_drivers) {
      m_engine.DeleteGDIDriver(driver);
    }
    m_fake->reset();
    dlclose(m_library);
  }

  // Creates and opens a driver with the DCD fixture that decides its GDI version. Null means that
  // either step failed; callers check it with ASSERT before going on. Without an owner of its own,
  // the driver reports to m_owner.
  GDIDRIVER* Load(const char* file, const char* dcd, CGDIENGINECALLBACK* owner = nullptr) {
    GDIDRIVER* driver = m_engine.CreateGDIDriver(STRING(file), true);
    if (driver == nullptr) return nullptr;
    // Noted before the driver is opened, so that TearDown deletes it even when the opening fails.
    m_drivers.push_back(driver);
    driver->SetDriverAlignment(4);
    GDIERROR error{};
    if (driver->OpenDriver(STRING(Fixture(dcd).c_str()), STRING(file), STRING("en_US"),
                           owner != nullptr ? owner : &m_owner, 30000, 0, &error) != 0) {
      return nullptr;
    }
    return driver;
  }

  // Opens module 100 and returns what the driver handed out. The pointer alone does not tell how
  // the call went: an asynchronous open returns an object together with COERR_ASYNC_OK, so tests
  // that care pass in a place for the code. The error record is dropped.
  VDCONNECTION* Open(GDIDRIVER* driver, const char* instanceName = "", uint8_t async = 0, int16_t* code = nullptr) {
    GDIINSTANCE* connection = nullptr;
    GDIERROR error{};
    const int16_t opened = driver->OpenVDConnection(100, STRING(instanceName), async, connection, &error, nullptr);
    if (code != nullptr) *code = opened;
    return static_cast<VDCONNECTION*>(connection);
  }

  // Counts by walking the driver's list until it answers with something other than 0. Only
  // registered connections are met, so an asynchronous open counts from its completion on.
  uint32_t Connections(GDIDRIVER* driver) {
    uint32_t count = 0;
    VDCONNECTION* connection = nullptr;
    for (int16_t r = driver->GetFirstVDConnection(connection); r == 0; r = driver->GetNextVDConnection(connection)) {
      ++count;
    }
    return count;
  }

  void* m_library = nullptr;
  const FAKE_DRIVER_CONTROL* m_fake = nullptr;
  size_t m_protocolStart = 0;
  GDIENGINE m_engine;
  CRecordingEngineCallback m_owner;
  std::vector<GDIDRIVER*> m_drivers;
};

TEST_F(ConnectionTest, TestDriverOpensNamesAndClosesConnections) {
  GDIDRIVER* driver = Load(TEST_DRIVER_A, "testdriver44.dcd");
  ASSERT_NE(driver, nullptr);
  int16_t code = 0;
  VDCONNECTION* connection = Open(driver, "", 0, &code);
  ASSERT_EQ(code, 0);
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(Text(connection->GetInstanceName()), "TestModule_1");
  EXPECT_EQ(Text(connection->GetName()), "TestModule");
  // Only the upper half of the handle is fixed; the lower half is left open here. The search below
  // must lead from the whole handle back to the same object.
  EXPECT_EQ(connection->GetVDHandle() & 0xFFFF0000u, 0x56440000u);
  VDCONNECTION* found = nullptr;
  EXPECT_EQ(driver->FindVDConnectionByHandle(connection->GetVDHandle(), found), 0);
  EXPECT_EQ(found, connection);

  // The name is in use by the connection above. A taken name is answered with the same code as a
  // connection that is not found, and without an object.
  EXPECT_EQ(Open(driver, "TestModule_1", 0, &code), nullptr);
  EXPECT_EQ(code, COERR_VDCONNECTIONNOTFOUND);
  for (uint32_t module : {0u, 999u}) {
    GDIINSTANCE* none = nullptr;
    GDIERROR error{};
    EXPECT_EQ(driver->OpenVDConnection(module, STRING(""), 0, none, &error, nullptr), COERR_MODULNOTFOUND) << module;
    EXPECT_EQ(none, nullptr);
  }
  // None of the refused opens may have left an entry behind.
  EXPECT_EQ(Connections(driver), 1u);

  // Marks the end of the protocol so far, so that the checks below see only lines written by this
  // close.
  const size_t start = ProtocolSize();
  GDIERROR error{};
  EXPECT_EQ(driver->CloseVDConnection(connection, 0, &error), 0);
  EXPECT_EQ(Connections(driver), 0u);
  EXPECT_TRUE(ProtocolHasSince(start, "VDCONNECTION::~VDCONNECTION - Start (TestModule_1) -> ..."));
  EXPECT_TRUE(ProtocolHasSince(start, "VDCONNECTION::~VDCONNECTION - End   (TestModule_1) <-"));
  // An orderly close deletes the object without GDI_Abort; the connection left open at the unload
  // further down is the one that gets it.
  EXPECT_FALSE(ProtocolHasSince(start, "calling of GDI_Abort"));
  // The object was deleted by the first close, and closing it a second time has to be refused with
  // a code.
  EXPECT_EQ(driver->CloseVDConnection(connection, 0, &error), COERR_VDCONNECTIONNOTFOUND);

  // A connection still open at the unload is aborted by its teardown.
  VDCONNECTION* open = Open(driver, "kept");
  ASSERT_NE(open, nullptr);
  const size_t unload = ProtocolSize();
  EXPECT_EQ(driver->CloseDriver(), 0);
  EXPECT_TRUE(ProtocolHasSince(unload, "start deleting of all connections (count=1) -> ..."));
  EXPECT_TRUE(ProtocolHasSince(unload, "VDCONNECTION::~VDCONNECTION - Start calling of GDI_Abort -> ..."));
}

// An empty instance name gets "<module>_<n>", n counting up from one more
// than the connections the driver has, past the names in use: after a
// deletion the count names a connection that is still there, and a name
// the application gave may be one the count reaches.
TEST_F(ConnectionTest, ADefaultNameIsANameNoConnectionHas) {
  // Worked for "two deleted": _1 to _4 are opened, _1 and _3 closed, so two are left and counting
  // starts at 3, which is free. Now there are three and it starts at 4, which is taken, so the
  // next name is _5. With the application's own TestModule_2, the first default starts at 2 and
  // moves on to _3, and the one after starts at 3 and gets _4.
  const struct {
    const char* what;
    std::vector<const char*> opened;    // "" for a default name
    std::vector<size_t> closed;         // positions in opened, closed in this order
    std::vector<std::string> expected;  // the instance names of the defaults opened after
  } cases[] = {
      {"nothing deleted", {"", "", ""}, {}, {"TestModule_4"}},
      {"the first of three deleted", {"", "", ""}, {0}, {"TestModule_4", "TestModule_5"}},
      {"the middle one deleted", {"", "", ""}, {1}, {"TestModule_4", "TestModule_5"}},
      {"the last one deleted", {"", "", ""}, {2}, {"TestModule_3", "TestModule_4"}},
      {"two deleted", {"", "", "", ""}, {0, 2}, {"TestModule_3", "TestModule_5"}},
      {"a name the application gave", {"TestModule_2", ""}, {}, {"TestModule_4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new driver for each case, so that the count starts again without connections of the case
    // before.
    GDIDRIVER* driver = Load(FAKE_DRIVER, "testdriver44.dcd");
    ASSERT_NE(driver, nullptr);
    std::vector<VDCONNECTION*> connections;
    for (const char* name : c.opened) {
      int16_t code = 0;
      connections.push_back(Open(driver, name, 0, &code));
      ASSERT_EQ(code, 0) << name;
    }
    GDIERROR error{};
    // The positions refer to the order of opening, not to the driver's list, which gets shorter
    // with each close.
    for (size_t position : c.closed) {
      ASSERT_EQ(driver->CloseVDConnection(connections[position], 0, &error), 0);
    }
    std::vector<std::string> names;
    for (size_t made = 0; made < c.expected.size(); ++made) {
      int16_t code = 0;
      VDCONNECTION* connection = Open(driver, "", 0, &code);
      ASSERT_EQ(code, 0) << "default name " << made;
      names.push_back(Text(connection->GetInstanceName()));
    }
    EXPECT_EQ(names, c.expected);
    EXPECT_EQ(driver->CloseDriver(), 0);
  }
}
TEST_F(ConnectionTest, DriverErrorsAndWarningsFillTheCallersRecord) {
  GDIDRIVER* driver = Load(FAKE_DRIVER, "testdriver44.dcd");
  ASSERT_NE(driver, nullptr);
  // The four numbers come back below as return code, qual, grade and code; the last argument lets
  // the driver hand back a text list, which the engine has to free.
  m_fake->setResult(-1, 4, 20, 0, "list");
  // The count is taken right before the call, so an equal count afterwards shows that the call
  // left no block of the driver's behind.
  const uint32_t blocks = pa_testLiveBlocks();
  GDIINSTANCE* connection = nullptr;
  GDIERROR error{};
  gditest::COutputCapture output(STDOUT_FILENO);
  // The call answers with the engine's code for a driver error, while the driver's own -1 is found
  // only in the caller's record.
  EXPECT_EQ(driver->OpenVDConnection(100, STRING("refused"), 0, connection, &error, nullptr), COCODE_DRIVER_ERROR);
  const std::string printed = output.Finish();
  EXPECT_EQ(connection, nullptr);
  EXPECT_EQ(error.Returncode, -1);
  EXPECT_EQ(error.iQual, 4);
  EXPECT_EQ(error.iGrade, 20);
  EXPECT_EQ(error.iCode, 0);
  EXPECT_STREQ(error.szText, "Test module error.");
  EXPECT_NE(printed.find("$ *** ERROR MESSAGE BY DRIVER *** \n$ Error by driver rc:-1 qual:4 grade:20 code:0 "
                         "DIT-Text:Test module error. \n$ ******************************* \n"),
            std::string::npos)
      << printed;
  EXPECT_EQ(pa_testLiveBlocks(), blocks) << "the driver's text list is freed";
  EXPECT_EQ(Connections(driver), 0u);

  // Back to plain success, or the open below would be refused as well.
  m_fake->setResult(0, 0, 0, 0, nullptr);
  VDCONNECTION* open = Open(driver, "open");
  ASSERT_NE(open, nullptr);
  m_fake->setResult(1, 0, 2, 0, nullptr);
  GDIIdentData ident;
  // The driver's answer 1 means that it accepted the job, and it is passed on as COERR_ASYNC_OK
  // although the call asked for no asynchronous run. The grade of the warning still reaches the
  // record.
  EXPECT_EQ(open->Identify(&ident, 0, &error), COERR_ASYNC_OK);
  EXPECT_EQ(error.Returncode, 1);
  EXPECT_EQ(error.iGrade, 2);
}

// Whatever a call answers, the text list the driver handed back with it is
// freed once the caller's record is made: with a code of the coordinator's
// own (one the driver answers, or the code of a fault inside the driver
// after it wrote its record) and with an answer whose grade asks for no
// text, as with a driver error.
TEST_F(ConnectionTest, TheTextListOfEveryAnswerIsFreed) {
  GDIDRIVER* driver = Load(FAKE_DRIVER, "testdriver44.dcd");
  ASSERT_NE(driver, nullptr);
  VDCONNECTION* connection = Open(driver, "texts");
  ASSERT_NE(connection, nullptr);
  // Result and grade go into the driver's record, the fault strikes inside the driver's call, and
  // async is the flag of the engine's call. The answer is what the engine must return for them: -1
  // becomes COCODE_DRIVER_ERROR, but -1001 passes through unchanged.
  struct TCase {
    const char* name;
    int16_t result;
    int16_t grade;
    int32_t fault;
    uint8_t async;
    int16_t answer;
  };
  const TCase cases[] = {
      {"a driver error", -1, 20, eFakeNoFault, 0, COCODE_DRIVER_ERROR},
      {"a code of the coordinator's own", -1001, 0, eFakeNoFault, 0, -1001},
      {"a fault after the record", 0, 0, eFakeWriteNull, 0, -2000},
      {"a success without grade", 0, 0, eFakeNoFault, 0, 0},
      {"an acceptance without grade", 1, 0, eFakeNoFault, 1, COERR_ASYNC_OK},
  };
  // Filled by the accepted call's completion, which never comes.
  GDIIdentData record;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
#ifdef __SANITIZE_THREAD__
    if (c.fault != eFakeNoFault) continue;  // ThreadSanitizer cannot host the signal guard
#endif
    m_fake->setResult(c.result, 4, c.grade, 0, "list");
    m_fake->setFault(c.fault);
    // Taken anew for each case, so a list left by one case cannot hide behind the count of
    // another.
    const uint32_t blocks = pa_testLiveBlocks();
    GDIERROR error{};
    // Both outputs are captured for the time of the call, so that what is printed about an error
    // or a fault does not mix with the test's own output. They are closed in the reverse order.
    gditest::COutputCapture output(STDOUT_FILENO);
    gditest::COutputCapture errors(STDERR_FILENO);
    EXPECT_EQ(connection->Identify(&record, c.async, &error), c.answer);
    errors.Finish();
    output.Finish();
    EXPECT_EQ(pa_testLiveBlocks(), blocks) << "the driver's text list is freed";
  }
  // The fault must be off before TearDown, as deleting the driver can call into the library again.
  m_fake->setFault(eFakeNoFault);
}

TEST_F(ConnectionTest, AsynchronousOpenAndCloseFollowTheirCompletions) {
  GDIDRIVER* driver = Load(FAKE_DRIVER, "testdriver44.dcd");
  ASSERT_NE(driver, nullptr);
  // From here on each call is merely accepted by the driver and ends when the test completes its
  // job.
  m_fake->setResult(1, 0, 0, 0, nullptr);
  int16_t code = 0;
  VDCONNECTION* connection = Open(driver, "late", 1, &code);
  EXPECT_EQ(code, COERR_ASYNC_OK);
  // The object is handed out at once, before the driver has finished, so that the caller can
  // recognise it in the later callback.
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(Connections(driver), 0u) << "registered at the completion";
  // The second argument is the outcome of the job: 0 for success, 1 for failure. lastJob has to be
  // read before the next call, which gets a job of its own.
  EXPECT_EQ(m_fake->completeLater(m_fake->lastJob(), 0), 0);
  ASSERT_TRUE(m_owner.WaitForCalls(1));
  EXPECT_EQ(m_owner.Calls()[0].slot, "Initiate");
  EXPECT_EQ(m_owner.Calls()[0].object, connection);
  EXPECT_EQ(Connections(driver), 1u);

  // A failure completed later reaches the owner as a driver error.
  VDCONNECTION* failing = Open(driver, "failing", 1, &code);
  ASSERT_NE(failing, nullptr);
  EXPECT_EQ(m_fake->completeLater(m_fake->lastJob(), 1), 0);
  // The number is the total since the start of the test, not the calls since the last wait; hence
  // 1, 2 and 3 in this test.
  ASSERT_TRUE(m_owner.WaitForCalls(2));

  GDIERROR error{};
  EXPECT_EQ(driver->CloseVDConnection(connection, 1, &error), COERR_ASYNC_OK);
  // The connection whose open failed is registered too. So there are two here, and one is left
  // after the close of the other has completed.
  EXPECT_EQ(Connections(driver), 2u) << "still there until the completion";
  EXPECT_EQ(m_fake->completeLater(m_fake->lastJob(), 0), 0);
  ASSERT_TRUE(m_owner.WaitForCalls(3));
  EXPECT_EQ(m_owner.Calls()[2].slot, "Conclude");
  EXPECT_EQ(Connections(driver), 1u);
}

// Two creations of one instance name at the same moment: the first is
// held after its name was checked and before its object is registered
// (inside the driver's call, or for a member where it has taken its name);
// the second comes meanwhile, on the other road (the macro's beside the
// application's) or the same. A taken name is
// refused at once, before the second calls the driver (which would wait
// for the first's call); an empty name gets a default name that no other
// creation has. Each case ends with one object per name, and nothing a
// creation refused before its call (its name taken, its type undeclared)
// is deleted on the driver, which never had it.
TEST_F(ConnectionTest, AnInstanceNameIsTakenFromItsCheckUntilItsObjectIsRegistered) {
  GDIDRIVER* driver = Load(FAKE_DRIVER, "testdriver44.dcd");
  ASSERT_NE(driver, nullptr);
  // The parents of the later creations: a connection that gets the device functions and a function
  // that gets the communication objects. They are made before any hook or hold is set, so that
  // nothing stops them.
  GDIERROR error{};
  GDIINSTANCE* opened = nullptr;
  ASSERT_EQ(driver->OpenVDConnection(100, STRING("functions"), 0, opened, &error, nullptr), 0);
  auto* functions = static_cast<VDCONNECTION*>(opened);
  GDIDEVICEFUNCTION* members = nullptr;
  ASSERT_EQ(functions->CreateGDIDeviceFunction(STRING("TestFunction"), STRING("members"), 0, members, nullptr,
                                               &error),
            0);
  // The second creation has answered, or waits for the driver's order
  // thread (seen there).
  struct TWaits {
    // Guards the flag, which is set on an engine thread or on the second creation's thread and
    // awaited on the test's thread.
    std::mutex lock;
    std::condition_variable changed;
    bool seen = false;
    // May be called more than once, by the hook and again when the creation answers; the flag
    // simply stays set.
    void See() {
      std::lock_guard<std::mutex> guard(lock);
      seen = true;
      changed.notify_all();
    }
    // The hook is a plain function, so the object to be told comes in as the context. Other test
    // points pass without effect.
    static void Hook(int32_t point, void*, void* context) {
      if (point == eTestPointOrderCallWaits) static_cast<TWaits*>(context)->See();
    }
  };
  // A creation's answer and the instance name of what it made.
  using TMade = std::pair<int16_t, std::string>;
  // These four lambdas give the roads of creation one shape, so that the table can pair any two of
  // them. Each uses its own error record and result pointer, because two of them run at the same
  // time.
  const auto application = [&](const char* name) {
    GDIINSTANCE* made = nullptr;
    GDIERROR record{};
    const int16_t code = driver->OpenVDConnection(100, STRING(name), 0, made, &record, nullptr);
    return TMade{code, made != nullptr ? Text(made->GetInstanceName()) : ""};
  };
  // The other road to a connection: it passes the module's type name beside its number, yet has to
  // respect the same names as the application's open.
  const auto macro = [&](const char* name) {
    GDIINSTANCE* made = nullptr;
    GDIERROR record{};
    const int16_t code =
        driver->CreateVDConnection(100, STRING("TestModule"), STRING(name), 0, made, &record, nullptr);
    return TMade{code, made != nullptr ? Text(made->GetInstanceName()) : ""};
  };
  const auto function = [&](const char* name) {
    GDIDEVICEFUNCTION* made = nullptr;
    GDIERROR record{};
    const int16_t code =
        functions->CreateGDIDeviceFunction(STRING("TestFunction"), STRING(name), 0, made, nullptr, &record);
    return TMade{code, made != nullptr ? Text(made->GetInstanceName()) : ""};
  };
  // Creates a member under the function "members"; the two data pointers are asked for only
  // because the call needs them.
  const auto comObject = [&](const char* name) {
    GDICOMOBJECT* made = nullptr;
    GDIDATA* writeData = nullptr;
    GDIDATA* readData = nullptr;
    GDIERROR record{};
    const int16_t code =
        members->CreateGDIComObj(STRING("value"), STRING(name), 0, made, writeData, readData, &record);
    return TMade{code, made != nullptr ? Text(made->GetInstanceName()) : ""};
  };
  const auto connectionNames = [&] {
    std::vector<std::string> names;
    VDCONNECTION* each = nullptr;
    for (int16_t r = driver->GetFirstVDConnection(each); r == 0; r = driver->GetNextVDConnection(each)) {
      names.push_back(Text(each->GetInstanceName()));
    }
    return names;
  };
  const auto functionNames = [&] {
    std::vector<std::string> names;
    GDIDEVICEFUNCTION* each = nullptr;
    // Each function is handed out held and has to be let go once its name is read, or it would
    // stay held after the walk.
    while (functions->HoldNextDeviceFunction(each) == 0) {
      names.push_back(Text(each->GetInstanceName()));
      each->LetGo();
    }
    return names;
  };
  const auto comObjectNames = [&] {
    std::vector<std::string> names;
    GDICOMOBJECT* each = nullptr;
    for (int16_t r = members->GetFirstComObject(each); r == 0; r = members->GetNextComObject(each)) {
      names.push_back(Text(each->GetInstanceName()));
    }
    return names;
  };
  // The second creation run to its end on another thread when the first
  // passes the test point.
  struct TStop {
    std::function<TMade()> second;
    // The second creation runs through the same test point as the first. The exchange lets only
    // the first arrival start a creation; otherwise the second would start another one and wait
    // for it in turn.
    std::atomic<bool> stopped{false};
    std::future<TMade> made;
    static void Hook(int32_t point, void*, void* context) {
      auto* self = static_cast<TStop*>(context);
      if (point != eTestPointMemberNameTaken || self->stopped.exchange(true)) return;
      // Needs a thread of its own, because the calling one is in the middle of the first creation.
      // Waiting here keeps the first between taking its name and registering its object until the
      // second has its answer, which the second must therefore get without waiting for the first.
      self->made = std::async(std::launch::async, self->second);
      self->made.wait();
    }
  };
  // The connections are stopped inside the driver's GDI_Initiate, the two members at the engine's
  // test point. A refused name has a different code for each kind of object, and only the two
  // default names expect both creations to succeed.
  const struct {
    const char* what;
    const char* heldEntry;  // null: stopped at the test point
    std::function<TMade(const char*)> first;
    std::function<TMade(const char*)> second;
    const char* name;
    int16_t secondAnswer;
    std::function<std::vector<std::string>()> names;
  } cases[] = {
      {"the macro's beside the application's", "GDI_Initiate", application, macro, "bench",
       COERR_VDCONNECTIONNOTFOUND, connectionNames},
      {"the application's beside the macro's", "GDI_Initiate", macro, application, "desk",
       COERR_VDCONNECTIONNOTFOUND, connectionNames},
      {"two default names", "GDI_Initiate", application, application, "", 0, connectionNames},
      {"two device functions", nullptr, function, function, "fn", COERR_CREATEDEVFUNC, functionNames},
      {"two communication objects", nullptr, comObject, comObject, "v", COERR_INITIALIZEDEVFUNCMEMBER,
       comObjectNames},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.heldEntry == nullptr) {
      TStop stop;
      stop.second = [&] { return c.second(c.name); };
      // Set only for the time of the first creation, since the hook points to a local object that
      // ends with this case.
      SetEngineTestHook(&TStop::Hook, &stop);
      const TMade one = c.first(c.name);
      SetEngineTestHook(nullptr, nullptr);
      // The future is valid only if the hook was reached; get on an invalid one would be
      // undefined.
      ASSERT_TRUE(stop.made.valid()) << "the first creation did not take its name";
      const TMade two = stop.made.get();
      EXPECT_EQ(one.first, 0);
      EXPECT_EQ(two.first, c.secondAnswer);
      const std::vector<std::string> names = c.names();
      EXPECT_EQ(std::count(names.begin(), names.end(), std::string(c.name)), 1) << "two objects of one name";
      continue;
    }
    TWaits waits;
    SetEngineTestHook(&TWaits::Hook, &waits);
    // Entry and hold are set before the first creation starts, so that it cannot slip through the
    // driver's call.
    m_fake->setHoldEntry(c.heldEntry);
    m_fake->setHold(true);
    // Runs on its own thread, as it stays inside the driver until the test releases it.
    auto first = std::async(std::launch::async, [&] { return c.first(c.name); });
    ASSERT_TRUE(m_fake->waitHeld(60000)) << "the first creation is inside the driver";
    // A refused creation answers at once and reports through See here. One with a default name has
    // to wait for the first's driver call and reports through the hook instead. Either way its
    // name has been dealt with before the first is let go.
    auto second = std::async(std::launch::async, [&] {
      const TMade made = c.second(c.name);
      waits.See();
      return made;
    });
    {
      std::unique_lock<std::mutex> guard(waits.lock);
      // The condition covers a report that came before the wait began as well as a wake-up without
      // one. If the time runs out the test goes on, so that the held creation is still released.
      waits.changed.wait_for(guard, std::chrono::seconds(60), [&] { return waits.seen; });
    }
    // The hold is switched off before the release; otherwise the second creation would be held in
    // GDI_Initiate in its turn.
    m_fake->setHold(false);
    m_fake->release();
    const TMade one = first.get();
    const TMade two = second.get();
    // Only after both creations have ended, since either may still call the hook with the local
    // object.
    SetEngineTestHook(nullptr, nullptr);
    m_fake->setHoldEntry(nullptr);
    EXPECT_EQ(one.first, 0);
    EXPECT_EQ(two.first, c.secondAnswer);
    std::vector<std::string> names = c.names();
    // Sorting puts equal names side by side, which is what adjacent_find needs to find a
    // duplicate.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "two objects of one name";
    if (c.secondAnswer == 0) {
      // For default names the table's name is empty, so the two names actually given are compared.
      EXPECT_NE(one.second, two.second);
    } else {
      EXPECT_EQ(std::count(names.begin(), names.end(), std::string(c.name)), 1);
    }
  }
  // The type is missing from the DCD, so this creation too is refused before the driver is called.
  GDIDEVICEFUNCTION* undeclared = nullptr;
  EXPECT_EQ(functions->CreateGDIDeviceFunction(STRING("NoSuchType"), STRING("none"), 0, undeclared, nullptr,
                                               &error),
            COERR_DEVFUNCNOTFOUND);
  // Counts over the whole test: the objects that were made are still open, so any deletion seen
  // here would be for one the driver never had.
  for (const char* deletion : {"GDI_Abort", "GDI_Conclude", "GDI_DeleteFuncObject", "GDI_DeleteCommObject"}) {
    EXPECT_EQ(m_fake->callCount(deletion), 0u) << deletion;
  }
}

// The record the owner received for the failing open is checked apart:
// its error record lives only during the callback.
class CFailureOwner : public CRecordingEngineCallback {
 public:
  // The values are copied during the callback and before the base class records the call, after
  // which the waiting test may read them.
  int16_t GDIECB_Initiate(VDCONNECTION* o, GDIERROR* e) override {
    m_returncode = e->Returncode;
    m_qual = e->iQual;
    return CRecordingEngineCallback::GDIECB_Initiate(o, e);
  }
  int16_t m_returncode = 0;
  int16_t m_qual = 0;
};

TEST_F(ConnectionTest, AsynchronousFailureReachesTheOwnerAsADriverError) {
  CFailureOwner owner;
  GDIDRIVER* driver = Load(FAKE_DRIVER, "testdriver44.dcd", &owner);
  ASSERT_NE(driver, nullptr);
  m_fake->setResult(1, 0, 0, 0, nullptr);
  int16_t code = 0;
  ASSERT_NE(Open(driver, "failing", 1, &code), nullptr);
  EXPECT_EQ(code, COERR_ASYNC_OK);
  EXPECT_EQ(m_fake->completeLater(m_fake->lastJob(), 1), 0);
  ASSERT_TRUE(owner.WaitForCalls(1));
  // Here the engine's code stands in the record itself. When a synchronous call is refused, it is
  // the call's answer and the record keeps the driver's own return code.
  EXPECT_EQ(owner.m_returncode, COCODE_DRIVER_ERROR);
  EXPECT_EQ(owner.m_qual, 1);
}

TEST_F(ConnectionTest, IdentifyAndStatusFollowTheTextRulesOfEachVersion) {
  // For GDI 4.2 the driver's texts are copied but not freed, which leaves two blocks, name and
  // factory, and the pointers return to the connection's buffers. For 4.4 both are freed and the
  // pointers end as null. A 4.3 driver that writes into the buffers leaves nothing to free.
  struct TCase {
    const char* name;
    const char* dcd;
    int32_t mode;
    int32_t blocksLeft;   // driver texts not freed by the engine
    bool ownBuffers;      // the pointers stay on (go back to) the connection's buffers
    const char* expectedName;
  };
  const TCase cases[] = {
      {"4.3 writes into the buffers", "testdriver43.dcd", eFakeIdentWriteBuffers, 0, true, "FakeDriver"},
      {"4.4 own texts", "testdriver44.dcd", eFakeIdentOwnTexts, 0, false, "FakeDriver"},
      {"4.2 own texts", "testdriver42.dcd", eFakeIdentOwnTexts, 2, true, "FakeDriver"},
      {"null name", "testdriver44.dcd", eFakeIdentNullName, 0, false, "unchanged"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    GDIDRIVER* driver = Load(FAKE_DRIVER, c.dcd);
    ASSERT_NE(driver, nullptr);
    VDCONNECTION* connection = Open(driver, "ident");
    ASSERT_NE(connection, nullptr);
    m_fake->setIdentify(c.mode, "FakeDriver", "Workshop");
    const uint32_t blocks = pa_testLiveBlocks();
    GDIIdentData record;
    // Set beforehand, so that the case with a null name can show that the caller's text is left
    // alone while the factory is still filled in.
    record.DriverName = STRING("unchanged");
    GDIERROR error{};
    ASSERT_EQ(connection->Identify(&record, 0, &error), 0);
    EXPECT_EQ(Text(record.DriverName), c.expectedName);
    EXPECT_EQ(Text(record.Factory), "Workshop");
    EXPECT_EQ(record.DeviceVersion, kFakeDeviceVersion);
    EXPECT_EQ(record.DriverVersion, kFakeDriverVersion);
    EXPECT_EQ(pa_testLiveBlocks(), blocks + c.blocksLeft);
    auto* block = static_cast<uint8_t*>(connection->GetIdentBlock());
    char* name = nullptr;
    char* factory = nullptr;
    // The two text pointers are read straight from the block at their places in the driver's
    // layout. Copying the bytes needs no assumption about how the block is aligned.
    std::memcpy(&name, block + 8, sizeof name);
    std::memcpy(&factory, block + 24, sizeof factory);
    EXPECT_EQ(name != nullptr, c.ownBuffers);
    EXPECT_EQ(factory != nullptr, c.ownBuffers);
    // Where the engine left the texts, the fake driver frees them itself. Where the engine has
    // freed them, the fake must only forget its pointers, or it would free them twice.
    if (c.blocksLeft != 0) {
      m_fake->freeOwnTexts();
    } else {
      m_fake->forgetOwnTexts();
    }

    // Status: the device's text is copied and freed, but for GDI 4.2.
    m_fake->setStatusText("Device text");
    GDIStatusData status;
    // Counted anew, since the status call brings a single text of its own.
    const uint32_t before = pa_testLiveBlocks();
    ASSERT_EQ(connection->VDStatus(&status, 0, &error), 0);
    EXPECT_EQ(status.phys, 1);
    EXPECT_EQ(status.phase, 7);
    EXPECT_EQ(status.qual, 4);
    EXPECT_EQ(status.grade, 20);
    EXPECT_EQ(status.code, 3);
    const bool is42 = driver->IsVersion42() != 0;
    // With GDI 4.2 the text does not reach the caller and its block is left; with the other
    // versions it is copied and the block freed.
    EXPECT_EQ(Text(status.text), is42 ? "" : "Device text");
    EXPECT_EQ(pa_testLiveBlocks(), before + (is42 ? 1 : 0));
    if (is42) {
      m_fake->freeOwnTexts();
    } else {
      m_fake->forgetOwnTexts();
    }
    // Ends the case's connection as well, before the next case loads a driver with another DCD.
    EXPECT_EQ(driver->CloseDriver(), 0);
  }
}

TEST_F(ConnectionTest, AsynchronousIdentifyFillsTheRecordBeforeTheOwnerHearsOfIt) {
  CIdentOwner owner;
  GDIDRIVER* driver = Load(FAKE_DRIVER, "testdriver44.dcd", &owner);
  ASSERT_NE(driver, nullptr);
  VDCONNECTION* connection = Open(driver, "ident");
  ASSERT_NE(connection, nullptr);
  m_fake->setIdentify(eFakeIdentOwnTexts, "Later", "Workshop");
  m_fake->setResult(1, 0, 0, 0, nullptr);
  GDIIdentData record;
  // Lets the owner look into the record during the callback; it has to be set before the call that
  // may be completed.
  owner.m_record = &record;
  GDIERROR error{};
  EXPECT_EQ(connection->Identify(&record, 1, &error), COERR_ASYNC_OK);
  // After the mere acceptance nothing has been written yet. The record must stay alive until the
  // completion, which fills it.
  EXPECT_EQ(Text(record.DriverName), "");
  EXPECT_EQ(m_fake->completeLater(m_fake->lastJob(), 0), 0);
  ASSERT_TRUE(owner.WaitForCalls(1));
  EXPECT_EQ(owner.m_nameSeen, "Later");
  m_fake->forgetOwnTexts();
}

TEST_F(ConnectionTest, CompletionsReachOnlyTheirOwnObjects) {
  // A job nobody knows.
  EXE_ERROR driverRecord{};
  // A job number that was never given out is answered with 0 and reaches no object.
  EXPECT_EQ(GDIDRIVER::Complete(0x7FFFFFF0u, &driverRecord), 0);

  CRecordingEngineCallback first;
  CRecordingEngineCallback second;
  // Two drivers on one library share the fake's jobs, but each has its own owner, so a completion
  // that goes to the wrong one is seen.
  GDIDRIVER* a = Load(FAKE_DRIVER, "testdriver44.dcd", &first);
  GDIDRIVER* b = Load(FAKE_DRIVER, "testdriver44.dcd", &second);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  VDCONNECTION* onA = Open(a, "a");
  VDCONNECTION* onB = Open(b, "b");
  ASSERT_NE(onA, nullptr);
  ASSERT_NE(onB, nullptr);
  m_fake->setResult(1, 0, 0, 0, nullptr);
  GDIIdentData recordA;
  GDIIdentData recordB;
  GDIERROR error{};
  ASSERT_EQ(onA->Identify(&recordA, 1, &error), COERR_ASYNC_OK);
  // Read right after its own call, because the next accepted call replaces it.
  const uint32_t jobA = m_fake->lastJob();
  ASSERT_EQ(onB->Identify(&recordB, 1, &error), COERR_ASYNC_OK);
  const uint32_t jobB = m_fake->lastJob();
  // Both jobs are completed at the same moment from two threads, so the engine has to find the
  // right connection for each while the other is being looked up.
  std::thread completeA([&] { m_fake->completeLater(jobA, 0); });
  std::thread completeB([&] { m_fake->completeLater(jobB, 0); });
  completeA.join();
  completeB.join();
  ASSERT_TRUE(first.WaitForCalls(1));
  ASSERT_TRUE(second.WaitForCalls(1));
  EXPECT_EQ(first.Calls().size(), 1u);
  EXPECT_EQ(first.Calls()[0].object, onA);
  EXPECT_EQ(second.Calls()[0].object, onB);
  EXPECT_EQ(first.Calls()[0].slot, "Ident");

  // A cancelled job is dropped; its late completion reaches nobody.
  ASSERT_EQ(onA->Identify(&recordA, 1, &error), COERR_ASYNC_OK);
  const uint32_t cancelled = m_fake->lastJob();
  // The cancelling itself shall be done when the call returns, so the driver answers it with plain
  // success and not with another accepted job.
  m_fake->setResult(0, 0, 0, 0, nullptr);
  EXPECT_EQ(onA->Cancel(&error), 0);
  TAsyncCom entry;
  // Any answer but 0 means that the table no longer has the job.
  EXPECT_NE(JobTable().Find(cancelled, entry), 0);
  EXPECT_EQ(m_fake->completeLater(cancelled, 0), 0);
  // Still the one call from before: the late completion is answered with 0 but is not passed on.
  EXPECT_EQ(first.Calls().size(), 1u);
}

TEST_F(ConnectionTest, ControlVirtualDeviceCountsItsUsersAndAnswersTheDriversIdentify) {
  GDIDRIVER* driver = Load(FAKE_DRIVER, "testdriver44.dcd");
  ASSERT_NE(driver, nullptr);
  GDIIdentData record;
  GDIERROR error{};
  // The driver's own identify runs over the control virtual device and is refused while there is
  // none.
  EXPECT_EQ(driver->Identify(&record, 0, &error), COERR_VDCONNECTIONNOTFOUND);

  GDIINSTANCE* first = nullptr;
  GDIINSTANCE* second = nullptr;
  ASSERT_EQ(driver->CreateCtrlVD(0, &error, first), 0);
  ASSERT_EQ(driver->CreateCtrlVD(0, &error, second), 0);
  ASSERT_NE(first, nullptr);
  // The second creation adds a user to the existing object and does not open another connection:
  // two users, one entry in the list.
  EXPECT_EQ(first, second);
  EXPECT_EQ(driver->GetControlVDUsers(), 2u);
  EXPECT_EQ(Connections(driver), 1u);
  EXPECT_TRUE(static_cast<VDCONNECTION*>(first)->IsControlVD());
  EXPECT_EQ(Text(first->GetName()), "Control");

  // With two users the first close only takes one away; the object stays and the pointer may still
  // be used.
  EXPECT_EQ(driver->CloseVDConnection(first, 0, &error), 0);
  EXPECT_EQ(driver->GetControlVD(), first) << "one user is left";
  EXPECT_EQ(driver->GetControlVDUsers(), 1u);

  m_fake->setIdentify(eFakeIdentOwnTexts, "FakeDriver", "Workshop");
  EXPECT_EQ(driver->Identify(&record, 0, &error), 0);
  EXPECT_EQ(Text(record.DriverName), "FakeDriver");
  m_fake->forgetOwnTexts();

  // The last user's close deletes the connection and clears the driver's pointer to it.
  EXPECT_EQ(driver->CloseVDConnection(first, 0, &error), 0);
  EXPECT_EQ(driver->GetControlVD(), nullptr);
  EXPECT_EQ(Connections(driver), 0u);
}

// Whether a connection is the control virtual device is asked by every
// call's transition check: it is known from the connection's making on,
// without the connection's lock, also while another thread holds that
// lock exclusively.
TEST_F(ConnectionTest, WhichVirtualDeviceAConnectionIsIsKnownWithoutItsLock) {
  GDIDRIVER* driver = Load(FAKE_DRIVER, "testdriver44.dcd");
  ASSERT_NE(driver, nullptr);
  GDIERROR error{};
  GDIINSTANCE* control = nullptr;
  ASSERT_EQ(driver->CreateCtrlVD(0, &error, control), 0);
  VDCONNECTION* application = Open(driver, "application");
  ASSERT_NE(application, nullptr);
  // Both kinds are asked, so that an answer that is always the same would fail in one of the
  // cases.
  const struct {
    const char* what;
    VDCONNECTION* connection;
    bool control;
  } cases[] = {
      {"the control virtual device", static_cast<VDCONNECTION*>(control), true},
      {"an application's virtual device", application, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    COBJSAVE& lock = c.connection->GetLockObj();
    ASSERT_EQ(lock.LockExclusive(true), 0);
    // Asked from another thread, because the lock is held by this one and only a foreign thread
    // shows whether the question has to wait for it.
    auto asked = std::async(std::launch::async, [&] {
      return std::make_pair(c.connection->IsControlVD(), c.connection->IsGlobalVD());
    });
    // Limited, so that a question stuck at the lock becomes a failed check and not a hanging test.
    // The lock is given back before the result is fetched; otherwise get would wait for a thread
    // that can never go on.
    const bool answered = asked.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    lock.UnLockExclusive();
    EXPECT_TRUE(answered) << "the question waited for the connection's lock";
    EXPECT_EQ(asked.get(), std::make_pair(c.control, false));
  }
  EXPECT_EQ(driver->CloseVDConnection(application, 0, &error), 0);
  EXPECT_EQ(driver->CloseVDConnection(control, 0, &error), 0);
}

}  // namespace
