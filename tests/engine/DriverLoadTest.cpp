// Loading and unloading real driver libraries: the test driver built on the
// driver skeleton and the fake driver, through the application's road
// (OpenDriver, CloseDriver) and the macro engine's roads, with their
// failures, users, the ordered teardown, a driver lock held by another
// thread, reports left in the exception queue and a call still running.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "COErr.h"
#include "ChildProcess.h"
#include "DriverGates.h"
#include "DriverProtocolFile.h"
#include "EngineGlobals.h"
#include "EngineTestPoint.h"
#include "EnvVarScope.h"
#include "ExceptionThread.h"
#include "FakeDriverControl.h"
#include "GDIDriver.h"
#include "GDIEngine.h"
#include "GDIInstance.h"
#include "OrderThread.h"
#include "OutputCapture.h"
#include "PaTestControl.h"
#include "ProcessThreads.h"
#include "RecordingEngineCallback.h"
#include "TestFiles.h"
#include "TestPointSeen.h"

namespace {

using enginetest::COrderCallGate;
using enginetest::CSharedHolder;
using enginetest::ProtocolHasSince;
using enginetest::ProtocolLinesSince;
using enginetest::ProtocolSize;

std::string Text(const STRING& text) {
  return text.AsCharPtr() != nullptr ? text.AsCharPtr() : "";
}

std::string Fixture(const char* name) {
  return std::string(DCD_FIXTURES) + "/" + name;
}

// True while a library of that path is loaded in the process.
bool IsLoaded(const char* path) {
  void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) {
    return false;
  }
  dlclose(handle);
  return true;
}

// The kernel ids of a loaded driver's order and exception threads, which
// its close joins.
std::vector<pid_t> DriverThreads(GDIDRIVER* driver) {
  std::vector<pid_t> threads;
  for (CThread* thread : {static_cast<CThread*>(driver->GetOrderThread()),
                          static_cast<CThread*>(driver->GetExceptionThread())}) {
    if (thread != nullptr) threads.push_back(static_cast<pid_t>(thread->GetThreadId()));
  }
  return threads;
}

PA_TEST_LIVE_HANDLES LiveHandles() {
  PA_TEST_LIVE_HANDLES handles{};
  pa_testLiveHandles(&handles);
  return handles;
}

bool SameHandles(const PA_TEST_LIVE_HANDLES& a, const PA_TEST_LIVE_HANDLES& b) {
  return a.timers == b.timers && a.semaphores == b.semaphores && a.mutexes == b.mutexes &&
         a.debugChannels == b.debugChannels && a.interfaces == b.interfaces && a.connections == b.connections;
}

// Waits for a line to appear in the driver protocol (a bound for a broken
// test, not a timing assumption).
bool WaitForProtocolLine(size_t start, const std::string& text) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!ProtocolHasSince(start, text)) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::yield();
  }
  return true;
}

// The position of each text in the protocol since start, in order: -1
// when a text does not follow the one before.
bool LinesInOrder(size_t start, const std::vector<std::string>& texts, std::string& missing) {
  const std::vector<std::string> lines = ProtocolLinesSince(start);
  size_t at = 0;
  for (const std::string& text : texts) {
    while (at < lines.size() && lines[at].find(text) == std::string::npos) ++at;
    if (at == lines.size()) {
      missing = text;
      return false;
    }
    ++at;
  }
  return true;
}

// An object of kinds 0 to 4 that a call is made for.
class CTarget : public GDIINSTANCE {
 public:
  explicit CTarget(GDIDRIVER* driver) : GDIINSTANCE(STRING("Target"), STRING("target"), eKindParameter, driver) {}
  uint32_t GetVDHandle() override { return 7; }
  VDCONNECTION* GetVDObj() override { return nullptr; }
};

class DriverLoadTest : public ::testing::Test {
 protected:
  void SetUp() override { m_protocolStart = ProtocolSize(); }

  void TearDown() override {
    for (GDIDRIVER* driver : m_drivers) {
      m_engine.DeleteGDIDriver(driver);
    }
  }

  GDIDRIVER* NewDriver(const char* file) {
    GDIDRIVER* driver = m_engine.CreateGDIDriver(STRING(file), true);
    if (driver != nullptr) m_drivers.push_back(driver);
    return driver;
  }

  // The application's road on a new driver object.
  int16_t Open(GDIDRIVER*& driver, const char* file, const std::string& dcd, uint32_t timeoutMs = 30000,
               GDIERROR* error = nullptr) {
    driver = NewDriver(file);
    if (driver == nullptr) return -9999;
    driver->SetDriverAlignment(8);
    GDIERROR local{};
    return driver->OpenDriver(STRING(dcd.c_str()), STRING(file), STRING("en_US"), &m_owner, timeoutMs, 0,
                              error != nullptr ? error : &local);
  }

  void Forget(GDIDRIVER* driver) {
    m_engine.DeleteGDIDriver(driver);
    m_drivers.erase(std::remove(m_drivers.begin(), m_drivers.end(), driver), m_drivers.end());
  }

  bool Has(const std::string& text) { return ProtocolHasSince(m_protocolStart, text); }

  size_t m_protocolStart = 0;
  GDIENGINE m_engine;
  CRecordingEngineCallback m_owner;
  std::vector<GDIDRIVER*> m_drivers;
};

TEST_F(DriverLoadTest, OpenDriverLoadsTheTestDriverAndTheLastCloseLeavesNothingBehind) {
  // A first cycle, so that threads made once per process (a sanitizer's,
  // the adapter's) are there before the count.
  GDIDRIVER* driver = nullptr;
  ASSERT_EQ(Open(driver, TEST_DRIVER_A, Fixture("testdriver44.dcd")), 0);
  std::vector<pid_t> joined = DriverThreads(driver);
  ASSERT_EQ(driver->CloseDriver(), 0);
  Forget(driver);
  ASSERT_TRUE(gditest::WaitUntilUnlisted(joined));
  const size_t threads = gditest::ProcessThreadCount();
  const PA_TEST_LIVE_HANDLES handles = LiveHandles();

  ASSERT_EQ(Open(driver, TEST_DRIVER_A, Fixture("testdriver44.dcd")), 0);
  EXPECT_TRUE(Has(" * Load driver >>>" + std::string(TEST_DRIVER_A) + " * Driver-Id:"));
  EXPECT_EQ(driver->IsVersion44_45(), 1);
  EXPECT_EQ(driver->IsVersion42(), 0);
  EXPECT_EQ(driver->IsDCDAvailable(), 1);
  EXPECT_EQ(driver->GetUserCount(), 1u);
  ASSERT_NE(driver->GetExceptionThread(), nullptr);
  ASSERT_NE(driver->GetOrderThread(), nullptr);
  EXPECT_TRUE(driver->GetExceptionThread()->IsRunning());
  EXPECT_TRUE(driver->GetOrderThread()->IsRunning());
  EXPECT_TRUE(IsLoaded(TEST_DRIVER_A));

  joined = DriverThreads(driver);
  EXPECT_EQ(driver->CloseDriver(), 0);
  EXPECT_EQ(driver->IsDCDAvailable(), 0);
  EXPECT_FALSE(driver->IsLibraryLoaded());
  EXPECT_EQ(driver->GetOrderThread(), nullptr);
  EXPECT_FALSE(IsLoaded(TEST_DRIVER_A));
  Forget(driver);
  EXPECT_TRUE(gditest::WaitUntilUnlisted(joined)) << "a thread of the driver left running";
  EXPECT_EQ(gditest::ProcessThreadCount(), threads);
  EXPECT_TRUE(SameHandles(LiveHandles(), handles));
}

TEST_F(DriverLoadTest, EachVersionFormOfTheTestDriverLoads) {
  const struct {
    const char* dcd;
    uint8_t is42;
    uint8_t is44;
  } cases[] = {{"testdriver44.dcd", 0, 1}, {"testdriver43.dcd", 0, 0}, {"testdriver42.dcd", 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dcd);
    GDIDRIVER* driver = nullptr;
    GDIERROR error{};
    ASSERT_EQ(Open(driver, TEST_DRIVER_A, Fixture(c.dcd), 30000, &error), 0) << error.szText;
    EXPECT_EQ(driver->IsVersion42(), c.is42);
    EXPECT_EQ(driver->IsVersion44_45(), c.is44);
    EXPECT_EQ(driver->CloseDriver(), 0);
    Forget(driver);
  }
}

TEST_F(DriverLoadTest, FailedLoadsAnswerTheirCodes) {
  gditest::CTempDir folder;
  // A DCD whose DIT file is not beside it.
  const std::string withoutDIT = folder.File("testdriver44.dcd");
  std::filesystem::copy_file(Fixture("testdriver44.dcd"), withoutDIT);
  const std::string missing = folder.File("missing.dcd");
  // A file that is no library at all.
  const std::string broken = folder.File("libBrokenGdiDriver.so");
  std::ofstream(broken) << "no library";

  const struct {
    const char* name;
    std::string library;
    std::string dcd;
    int16_t code;
    std::vector<std::string> texts;  // what the error record's text names
  } cases[] = {
      {"DCD missing", TEST_DRIVER_A, missing, -209, {}},
      {"DIT missing", TEST_DRIVER_A, withoutDIT, -5005, {}},
      {"header beyond 4.5.0", TEST_DRIVER_A, Fixture("testdriver45_refused.dcd"), -1209, {}},
      {"unknown library", "libNoSuchGdiDriver.so", Fixture("testdriver44.dcd"), -1000,
       {"libNoSuchGdiDriver.so", "cannot open shared object file"}},
      {"broken library", broken, Fixture("testdriver44.dcd"), -1000, {broken, "file too short"}},
      {"missing entry point", FAKE_DRIVER_NO_CANCEL, Fixture("testdriver44.dcd"), -1001,
       {std::string("Load GDI_Cancel Error : ") + FAKE_DRIVER_NO_CANCEL}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GDIDRIVER* driver = nullptr;
    GDIERROR error{};
    gditest::COutputCapture output(STDOUT_FILENO);
    EXPECT_EQ(Open(driver, c.library.c_str(), c.dcd, 30000, &error), c.code);
    const std::string printed = output.Finish();
    for (const std::string& text : c.texts) {
      EXPECT_NE(std::string(error.szText).find(text), std::string::npos) << error.szText;
    }
    ASSERT_NE(driver, nullptr);
    EXPECT_FALSE(driver->IsLibraryLoaded());
    if (c.code == -209) {
      EXPECT_NE(std::string(error.szText), "");
      EXPECT_NE(printed.find("$ " + std::string(error.szText)), std::string::npos) << printed;
    }
    if (c.code == -1000) {
      EXPECT_NE(Text(driver->GetDebugName()).find("Load Library Error : " + c.library), std::string::npos)
          << Text(driver->GetDebugName());
    }
    Forget(driver);
  }
  EXPECT_FALSE(IsLoaded(TEST_DRIVER_A));

  GDIDRIVER* driver = NewDriver(TEST_DRIVER_A);
  GDIERROR error{};
  EXPECT_EQ(driver->LoadDriverWithVersion(5, STRING(TEST_DRIVER_A), STRING(""), &m_owner, 30000, 0, &error), -1209);
  EXPECT_FALSE(driver->IsLibraryLoaded());
}

TEST_F(DriverLoadTest, MissingEntryPointIsFreedOnlyOnTheApplicationsRoad) {
  GDIDRIVER* api = nullptr;
  EXPECT_EQ(Open(api, FAKE_DRIVER_NO_CANCEL, Fixture("testdriver44.dcd")), -1001);
  EXPECT_NE(Text(api->GetDebugName()).find(std::string("Load GDI_Cancel Error : ") + FAKE_DRIVER_NO_CANCEL),
            std::string::npos);
  EXPECT_FALSE(IsLoaded(FAKE_DRIVER_NO_CANCEL));
  Forget(api);

  GDIDRIVER* macro = NewDriver(FAKE_DRIVER_NO_CANCEL);
  GDIERROR error{};
  EXPECT_EQ(macro->LoadDriverWithDCD(STRING(Fixture("testdriver44.dcd").c_str()), STRING(FAKE_DRIVER_NO_CANCEL),
                                     STRING("en_US"), &m_owner, 30000, 0, &error),
            -1001);
  EXPECT_TRUE(IsLoaded(FAKE_DRIVER_NO_CANCEL));
  Forget(macro);
  EXPECT_FALSE(IsLoaded(FAKE_DRIVER_NO_CANCEL));
}

TEST_F(DriverLoadTest, MacroRoadWithoutDCDLoadsByVersionIndex) {
  GDIDRIVER* driver = NewDriver(TEST_DRIVER_A);
  GDIERROR error{};
  ASSERT_EQ(driver->LoadDriverWithVersion(1, STRING(TEST_DRIVER_A), STRING(Fixture("testdriver_en_US.dit").c_str()),
                                          &m_owner, 30000, 0, &error),
            0);
  EXPECT_EQ(driver->IsDCDAvailable(), 0);
  EXPECT_EQ(driver->IsVersion44_45(), 0);
  EXPECT_EQ(Text(driver->GetDITFile()), Fixture("testdriver_en_US.dit"));
  EXPECT_EQ(Text(driver->GetDCDFileName()), "");
  EXPECT_TRUE(driver->GetOrderThread()->IsRunning());

  // A macro that takes the driver over from another owner.
  CRecordingEngineCallback other;
  driver->SetEngineCallback(&other);
  EXPECT_EQ(driver->GetEngineCallback(), &other);
  EXPECT_EQ(driver->CloseDriver(), 0);
}

TEST_F(DriverLoadTest, SecondUserKeepsTheFirstLoadAndOnlyTheLastCloseTearsDown) {
  GDIDRIVER* driver = nullptr;
  ASSERT_EQ(Open(driver, TEST_DRIVER_A, Fixture("testdriver44.dcd"), 30000), 0);
  CRecordingEngineCallback second;
  GDIERROR error{};
  EXPECT_EQ(driver->OpenDriver(STRING(Fixture("testdriver43.dcd").c_str()), STRING(TEST_DRIVER_A), STRING("en_US"),
                               &second, 500, 0, &error),
            0);
  EXPECT_EQ(driver->GetUserCount(), 2u);
  EXPECT_EQ(driver->GetEngineCallback(), &m_owner);
  EXPECT_EQ(driver->GetTimeout(), 30000u);
  EXPECT_EQ(driver->IsVersion44_45(), 1) << "the second DCD is not read";

  size_t start = ProtocolSize();
  EXPECT_EQ(driver->CloseDriver(), 0);
  EXPECT_TRUE(driver->IsLibraryLoaded());
  EXPECT_FALSE(ProtocolHasSince(start, "deleting of all connections"));
  EXPECT_FALSE(ProtocolHasSince(start, "Shutdown of order thread"));
  EXPECT_TRUE(ProtocolHasSince(start, " * Unload driver finnished. >>>"));

  start = ProtocolSize();
  EXPECT_EQ(driver->CloseDriver(), 0);
  EXPECT_FALSE(driver->IsLibraryLoaded());
  std::string missing;
  EXPECT_TRUE(LinesInOrder(start,
                           {"GDIDRIVER::UnLoadDriver - Start -> ...", " * Lock driver >>>",
                            " * Unload driver Start. >>>", "start deleting of all connections (count=0) -> ...",
                            "end   deleting of all connections (count=0) <-",
                            "Start Shutdown of exception thread -> ...",
                            "End   Shutdown of exception thread <- Request=true, Shutdown=true",
                            "Start Shutdown of order thread -> ...",
                            "End   Shutdown of order thread <- Request=true, Shutdown=true, Cancel=not called",
                            "Start deleting of all modules in description table (count=0) -> ...",
                            "End   Deleting of all modules in description table (count=0) <- ok",
                            "Start deleting of all data objects (count=", "End   deleting of all data objects (count=0)",
                            "Start clearing of exception table(count=0) -> ...",
                            "End   clearing of exception table(count=0) <-", "Start Deleting of exception thread -> ...",
                            "End   Deleting of exception thread <- ok", "Start Deleting of order thread -> ...",
                            "End   Deleting of order thread <- ok",
                            "Start Closing of device driver (system call) -> ...",
                            "End   Closing of device driver (system call) <- ok", " * Unload driver finnished. >>>",
                            "GDIDRIVER::UnLoadDriver - End   <- ok"},
                           missing))
      << missing;

  // The same object loads again, with the second user's time-out, which
  // its calls now have.
  EXPECT_EQ(driver->OpenDriver(STRING(Fixture("testdriver43.dcd").c_str()), STRING(TEST_DRIVER_A),
                               STRING("en_US"), &second, 40000, 0, &error),
            0);
  EXPECT_EQ(driver->GetTimeout(), 40000u);
  EXPECT_EQ(driver->GetUserCount(), 1u);
  EXPECT_EQ(driver->GetEngineCallback(), &second);
  EXPECT_EQ(driver->IsVersion44_45(), 0);
  EXPECT_EQ(driver->CloseDriver(), 0);
}

// The unload of the last user and the deletion of a driver wait for the
// engine's holders of the driver lock (a completion's or a report's short
// section, held here by a thread of the test) and then tear the driver
// down: they never answer -1033 after doing part of their work. The unload
// of a user that is not the last takes no driver lock: it answers at once.
TEST_F(DriverLoadTest, TheTeardownWaitsForTheHoldersOfTheDriverLock) {
  enum TTeardown { eLastClose, eDeletion, eNotLastClose };
  for (const TTeardown teardown : {eLastClose, eDeletion, eNotLastClose}) {
    const char* const rows[] = {"the last user's close", "the deletion", "a close that is not the last"};
    SCOPED_TRACE(rows[teardown]);
    GDIDRIVER* driver = nullptr;
    ASSERT_EQ(Open(driver, TEST_DRIVER_A, Fixture("testdriver44.dcd")), 0);
    if (teardown == eNotLastClose) {
      GDIERROR error{};
      ASSERT_EQ(driver->OpenDriver(STRING(Fixture("testdriver44.dcd").c_str()), STRING(TEST_DRIVER_A),
                                   STRING("en_US"), &m_owner, 30000, 0, &error),
                0);
    }
    gditest::CTestPointSeen teardownWaits(eTestPointObjectLockWaits, &driver->GetObjSave());
    auto holder = std::make_unique<CSharedHolder>(driver);
    gditest::COutputCapture output(STDOUT_FILENO);
    std::promise<int16_t> answer;
    std::future<int16_t> answered = answer.get_future();
    std::thread teardownThread([&] {
      answer.set_value(teardown == eDeletion ? m_engine.DeleteGDIDriver(driver) : driver->CloseDriver());
    });
    if (teardown == eNotLastClose) {
      // Answered while the holder still holds the lock.
      EXPECT_EQ(answered.get(), 0);
      teardownThread.join();
      holder.reset();
      EXPECT_TRUE(driver->IsLibraryLoaded());
      EXPECT_EQ(driver->GetUserCount(), 1u);
    } else {
      EXPECT_TRUE(teardownWaits.WaitForPass());
      EXPECT_NE(answered.wait_for(std::chrono::seconds(0)), std::future_status::ready);
      holder.reset();
      EXPECT_EQ(answered.get(), 0);
      teardownThread.join();
    }
    SetEngineTestHook(nullptr, nullptr);
    output.Finish();
    if (teardown == eDeletion) {
      m_drivers.erase(std::remove(m_drivers.begin(), m_drivers.end(), driver), m_drivers.end());
      EXPECT_EQ(m_engine.FindDriverByName(STRING(TEST_DRIVER_A)), nullptr);
    } else if (teardown == eLastClose) {
      EXPECT_FALSE(driver->IsLibraryLoaded());
    } else {
      EXPECT_EQ(driver->CloseDriver(), 0);
    }
    EXPECT_FALSE(Has(" * Cancel unload driver >>>"));
    Forget(driver);
    EXPECT_FALSE(IsLoaded(TEST_DRIVER_A));
  }
}

// Two loads through one driver object at once (the macro road of two
// users): the first load runs once; the second waits for it and then only
// counts a user, as a load after it does. The first is held at its start
// until the second either waits or has begun a first load of its own.
TEST_F(DriverLoadTest, TwoLoadsOfOneDriverObjectAtOnceLoadItOnce) {
  GDIDRIVER* driver = m_engine.CreateGDIDriver(STRING(TEST_DRIVER_A), false);
  ASSERT_NE(driver, nullptr);
  m_drivers.push_back(driver);
  ASSERT_EQ(m_engine.CreateGDIDriver(STRING(TEST_DRIVER_A), false), driver);
  m_drivers.push_back(driver);  // the second user's hold
  CRecordingEngineCallback secondOwner;
  auto load = [&](CGDIENGINECALLBACK* owner, int16_t& answer) {
    GDIERROR error{};
    answer = driver->LoadDriverWithDCD(STRING(Fixture("testdriver44.dcd").c_str()), STRING(TEST_DRIVER_A),
                                       STRING("en_US"), owner, 30000, 0, &error);
  };
  gditest::COutputCapture output(STDOUT_FILENO);
  int16_t firstAnswer = -1;
  int16_t secondAnswer = -1;
  const enginetest::TFirstLoadRace seen = enginetest::RunWithTheFirstLoadHeld(
      [&] { load(&m_owner, firstAnswer); }, [&] { load(&secondOwner, secondAnswer); });
  output.Finish();
  EXPECT_EQ(seen.firstLoads, 1) << "two first loads of one driver object";
  EXPECT_TRUE(seen.secondWaited);
  EXPECT_EQ(firstAnswer, 0);
  EXPECT_EQ(secondAnswer, 0);
  EXPECT_TRUE(driver->IsLibraryLoaded());
  EXPECT_EQ(driver->IsDCDAvailable(), 1);
  EXPECT_EQ(driver->IsVersion44_45(), 1);
  EXPECT_EQ(driver->GetUserCount(), 2u);
  EXPECT_EQ(driver->GetEngineCallback(), &m_owner) << "the first load's owner stays in force";
  driver->ReleaseEngineCallback(&secondOwner);
}

// One library named two ways (its absolute path beside a symbolic link to
// it, or a path relative to the working folder) is one driver file: a
// second load on the application's road waits at the file while the first
// is inside GDI_Attach (two attaches of the library never run at once), a
// macro's creation by the other name takes the loaded driver object, and
// the version query's search finds it.
TEST_F(DriverLoadTest, OneLibraryUnderTwoNamesIsOneDriverFile) {
  void* library = dlopen(FAKE_DRIVER, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr);
  const FAKE_DRIVER_CONTROL* fake =
      reinterpret_cast<PFN_GdiFakeDriver_Control>(dlsym(library, "GdiFakeDriver_Control"))();
  gditest::CTempDir folder("gdi_spellings_");
  const std::string link = folder.File("libLinked.so");
  std::filesystem::create_symlink(FAKE_DRIVER, link);
  std::string relative =
      std::filesystem::path(FAKE_DRIVER).lexically_relative(std::filesystem::current_path());
  if (relative.find('/') == std::string::npos) relative = "./" + relative;
  const std::string dcd = Fixture("testdriver44.dcd");
  // The second load: at the file's lock, or inside GDI_Attach beside the
  // first.
  struct TSeen {
    std::mutex lock;
    std::condition_variable changed;
    std::thread::id second;
    bool secondWaits = false;
    int attaches = 0;
  };
  for (const std::string& other : {link, relative}) {
    SCOPED_TRACE(other);
    fake->reset();
    TSeen seen;
    SetEngineTestHook(
        [](int32_t point, void*, void* context) {
          auto* s = static_cast<TSeen*>(context);
          std::lock_guard<std::mutex> guard(s->lock);
          if (point == eTestPointDriverFileWaits && std::this_thread::get_id() == s->second) {
            s->secondWaits = true;
            s->changed.notify_all();
          }
        },
        &seen);
    fake->setHoldObserver(
        [](const char*, void* context) {
          auto* s = static_cast<TSeen*>(context);
          std::lock_guard<std::mutex> guard(s->lock);
          ++s->attaches;
          s->changed.notify_all();
        },
        &seen);
    fake->setHoldAttach(true);
    gditest::COutputCapture output(STDOUT_FILENO);
    GDIDRIVER* first = nullptr;
    GDIDRIVER* second = nullptr;
    auto firstLoad = std::async(std::launch::async, [&] { return Open(first, FAKE_DRIVER, dcd); });
    {
      std::unique_lock<std::mutex> guard(seen.lock);
      ASSERT_TRUE(seen.changed.wait_for(guard, std::chrono::seconds(60), [&] { return seen.attaches == 1; }));
    }
    auto secondLoad = std::async(std::launch::async, [&] {
      {
        std::lock_guard<std::mutex> guard(seen.lock);
        seen.second = std::this_thread::get_id();
      }
      return Open(second, other.c_str(), dcd);
    });
    bool secondWaits = false;
    int attaches = 0;
    {
      std::unique_lock<std::mutex> guard(seen.lock);
      seen.changed.wait_for(guard, std::chrono::seconds(60),
                            [&] { return seen.secondWaits || seen.attaches > 1; });
      secondWaits = seen.secondWaits;
      attaches = seen.attaches;
    }
    fake->setHoldAttach(false);
    EXPECT_EQ(firstLoad.get(), 0);
    EXPECT_EQ(secondLoad.get(), 0);
    SetEngineTestHook(nullptr, nullptr);
    fake->setHoldObserver(nullptr, nullptr);
    output.Finish();
    EXPECT_TRUE(secondWaits) << "the second load did not wait for the file";
    EXPECT_EQ(attaches, 1) << "two attaches of the library at once";
    Forget(second);
    Forget(first);

    // A macro's load by the other name reuses the loaded driver object; the
    // version query finds it (loaded with its control virtual device).
    GDIDRIVER* loaded = m_engine.CreateGDIDriver(STRING(FAKE_DRIVER), false);
    ASSERT_NE(loaded, nullptr);
    m_drivers.push_back(loaded);
    GDIERROR error{};
    ASSERT_EQ(loaded->OpenDriver(STRING(dcd.c_str()), STRING(FAKE_DRIVER), STRING("en_US"), &m_owner, 30000,
                                 1, &error),
              0)
        << error.szText;
    GDIDRIVER* reused = m_engine.CreateGDIDriver(STRING(other.c_str()), false);
    EXPECT_EQ(reused, loaded);
    if (reused != nullptr) m_engine.DeleteGDIDriver(reused);
    bool deletionRuns = true;
    GDIDRIVER* found = m_engine.HoldLoadedDriverByName(STRING(other.c_str()), deletionRuns);
    EXPECT_FALSE(deletionRuns);
    EXPECT_EQ(found, loaded);
    if (found != nullptr) m_engine.DeleteGDIDriver(found);
    gditest::COutputCapture unloading(STDOUT_FILENO);
    Forget(loaded);
  }
  fake->reset();
  dlclose(library);
}

// While the last holder's deletion of a driver runs (it has taken the
// driver out of the registry and stops at its start here), a creation by
// the driver's name waits for it and then loads afresh: never a second
// driver object over the library.
TEST_F(DriverLoadTest, ACreationByNameWaitsForTheDeletionOfThatDriver) {
  struct TGate {
    GDIENGINE engine;
    GDIDRIVER* deleted = nullptr;
    std::thread creator;
    GDIDRIVER* created = nullptr;
    std::mutex lock;
    std::condition_variable changed;
    bool creatorWaits = false;
    bool creatorReturned = false;
    bool returnedDuringDeletion = false;
  };
  {
    GDIDRIVER* driver = m_engine.CreateGDIDriver(STRING(TEST_DRIVER_A), false);
    ASSERT_NE(driver, nullptr);
    GDIERROR error{};
    ASSERT_EQ(driver->LoadDriverWithDCD(STRING(Fixture("testdriver44.dcd").c_str()), STRING(TEST_DRIVER_A),
                                        STRING("en_US"), &m_owner, 200, 0, &error),
              0)
        << error.szText;
    TGate gate;
    gate.deleted = driver;
    SetEngineTestHook(
        [](int32_t point, void* object, void* context) {
          auto* g = static_cast<TGate*>(context);
          if (point == eTestPointDriverCreationWaits) {
            std::lock_guard<std::mutex> guard(g->lock);
            g->creatorWaits = true;
            g->changed.notify_all();
            return;
          }
          if (point != eTestPointDriverDeletion || object != g->deleted || g->creator.joinable()) return;
          g->creator = std::thread([g] {
            GDIDRIVER* created = g->engine.CreateGDIDriver(STRING(TEST_DRIVER_A), false);
            std::lock_guard<std::mutex> guard(g->lock);
            g->created = created;
            g->creatorReturned = true;
            g->changed.notify_all();
          });
          std::unique_lock<std::mutex> guard(g->lock);
          g->changed.wait(guard, [&] { return g->creatorWaits || g->creatorReturned; });
          g->returnedDuringDeletion = g->creatorReturned;
        },
        &gate);
    gditest::COutputCapture output(STDOUT_FILENO);
    const int16_t deletion = m_engine.DeleteGDIDriver(driver);
    ASSERT_TRUE(gate.creator.joinable());
    gate.creator.join();
    SetEngineTestHook(nullptr, nullptr);
    output.Finish();
    EXPECT_FALSE(gate.returnedDuringDeletion) << "a driver object was made while the deletion ran";
    EXPECT_EQ(deletion, 0);
    ASSERT_NE(gate.created, nullptr);
    EXPECT_EQ(m_engine.FindDriverByName(STRING(TEST_DRIVER_A)), gate.created);
    EXPECT_FALSE(gate.created->IsLibraryLoaded());
    ASSERT_EQ(
        gate.created->LoadDriverWithDCD(STRING(Fixture("testdriver44.dcd").c_str()), STRING(TEST_DRIVER_A),
                                        STRING("en_US"), &m_owner, 30000, 0, &error),
        0)
        << error.szText;
    EXPECT_TRUE(gate.created->IsLibraryLoaded());
    gditest::COutputCapture deleting(STDOUT_FILENO);
    const int16_t deleted = m_engine.DeleteGDIDriver(gate.created);
    deleting.Finish();
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(m_engine.FindDriverByName(STRING(TEST_DRIVER_A)), nullptr);
    EXPECT_FALSE(IsLoaded(TEST_DRIVER_A));
  }
}

// A driver that its holder left without deleting it (a workspace whose
// unload could not end) stays registered, loaded, held by no one; it is
// deleted when the engine ends (the child's exit), and its teardown is in
// the driver protocol after the child's last line.
TEST_F(DriverLoadTest, ADriverNoOneHoldsIsDeletedWhenTheEngineEnds) {
  constexpr const char* kProtocolLine = "driver protocol: ";
  if (!gditest::IsChild()) {
    gditest::CChildProcess child;
    {
      gditest::CEnvVarScope marker(gditest::kChildMarker, "1");
      const std::string filter = "--gtest_filter=DriverLoadTest.ADriverNoOneHoldsIsDeletedWhenTheEngineEnds";
      ASSERT_TRUE(child.Start({"/proc/self/exe", filter}));
    }
    const std::string output = child.ReadAll();
    int status = 0;
    ASSERT_TRUE(child.Wait(status));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    const size_t at = output.find(kProtocolLine);
    ASSERT_NE(at, std::string::npos) << output;
    std::istringstream line(output.substr(at + std::strlen(kProtocolLine)));
    std::string file;
    size_t size = 0;
    line >> file >> size;
    const std::string protocol = gditest::ReadFile(file);
    std::filesystem::remove_all(std::filesystem::path(file).parent_path());
    ASSERT_GE(protocol.size(), size) << output;
    const std::string atEnd = protocol.substr(size);
    EXPECT_NE(atEnd.find("End   Closing of device driver (system call) <- ok"), std::string::npos) << atEnd;
    EXPECT_NE(atEnd.find(" * Unload driver finnished. >>>" + std::string(TEST_DRIVER_A)), std::string::npos)
        << atEnd;
    EXPECT_NE(output.find("GDIDRIVER::~GDIDRIVER() - " + std::string(TEST_DRIVER_A), at), std::string::npos)
        << output;
    return;
  }
  // The driver's calls have the same 200 ms, also those of the teardown at
  // the child's exit: awaited, not raced, for as long as the process lives.
  new COrderCallGate;
  GDIDRIVER* driver = nullptr;
  ASSERT_EQ(Open(driver, TEST_DRIVER_A, Fixture("testdriver44.dcd"), 200), 0);
  // As a workspace leaves it: its reports reach no one any more.
  driver->ReleaseEngineCallback(&m_owner);
  m_engine.LeaveGDIDriver(driver);
  m_drivers.clear();  // left to the engine's end
  EXPECT_EQ(m_engine.FindDriverByName(STRING(TEST_DRIVER_A)), driver);
  EXPECT_EQ(driver->GetHolders(), 0u);
  EXPECT_TRUE(IsLoaded(TEST_DRIVER_A));
  std::printf("%s%s %zu\n", kProtocolLine, enginetest::ProtocolFile().c_str(), ProtocolSize());
  std::fflush(stdout);
}

TEST_F(DriverLoadTest, ReportsStillQueuedAtUnloadAreNotDelivered) {
  GDIDRIVER* driver = nullptr;
  ASSERT_EQ(Open(driver, TEST_DRIVER_A, Fixture("testdriver44.dcd")), 0);
  // The first report keeps the exception thread busy in its owner; the
  // other two wait in the queue.
  m_owner.HoldExceptions();
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(driver->GetExceptionTablePtr()->Push(nullptr, -2000 - i), 0);
  }
  ASSERT_TRUE(m_owner.WaitForCalls(1));
  int16_t closed = 0;
  std::thread closer([&] { closed = driver->CloseDriver(); });
  EXPECT_TRUE(WaitForProtocolLine(m_protocolStart, "Start Shutdown of exception thread -> ..."));
  // The thread is deleted only after it ended, which waits for the owner.
  CEXCEPTIONTHREAD* thread = driver->GetExceptionThread();
  ASSERT_NE(thread, nullptr);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!thread->IsStopRequested() && std::chrono::steady_clock::now() < limit) {
    std::this_thread::yield();
  }
  m_owner.ReleaseExceptions();
  closer.join();
  EXPECT_EQ(closed, 0);
  EXPECT_EQ(m_owner.Calls().size(), 1u);
  std::string missing;
  EXPECT_TRUE(LinesInOrder(m_protocolStart,
                           {"Start clearing of exception table(count=2) -> ...",
                            "End   clearing of exception table(count=0) <-"},
                           missing))
      << missing;
}

TEST_F(DriverLoadTest, UnloadWaitsForACallThatTimedOut) {
  void* library = dlopen(FAKE_DRIVER, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr);
  auto control = reinterpret_cast<PFN_GdiFakeDriver_Control>(dlsym(library, "GdiFakeDriver_Control"))();
  control->reset();

  // The driver's calls are awaited to their end, the held read to its
  // beginning: none of them races its 100 ms.
  COrderCallGate calls;
  GDIDRIVER* driver = nullptr;
  ASSERT_EQ(Open(driver, FAKE_DRIVER, Fixture("testdriver44.dcd"), 100), 0);
  CTarget* target = new CTarget(driver);
  control->setHold(true);
  EXPECT_EQ(
      calls.Awaiting(COrderCallGate::EAwait::kBegun,
                     [&] { return driver->GetOrderThread()->GDI_Read(0, target->GetResultRef(), target); }),
      COERR_TIMEOUT);
  ASSERT_TRUE(control->waitHeld(30000));

  const size_t start = ProtocolSize();
  int16_t closed = 1;
  std::thread closer([&] { closed = driver->CloseDriver(); });
  EXPECT_TRUE(WaitForProtocolLine(start, " * Unload driver Start. >>>"));
  EXPECT_FALSE(ProtocolHasSince(start, "start deleting of all connections")) << "nothing goes while the call runs";
  control->setHold(false);
  control->release();
  closer.join();
  EXPECT_EQ(closed, 0);
  EXPECT_TRUE(ProtocolHasSince(start, "start deleting of all connections"));
  delete target;
  Forget(driver);
  control->reset();
  dlclose(library);
  EXPECT_FALSE(calls.Late());
}

TEST_F(DriverLoadTest, ProcessExitsCleanlyWithADriverStillLoaded) {
  if (!gditest::IsChild()) {
    std::vector<std::string> settings;
#ifdef __SANITIZE_THREAD__
    // The driver's threads end at exit, but nobody joins the threads of a
    // driver object that is never deleted.
    const char* options = std::getenv("TSAN_OPTIONS");
    settings.push_back(std::string("TSAN_OPTIONS=") + (options != nullptr ? options : "") + ":report_thread_leaks=0");
#endif
    EXPECT_EQ(gditest::RunThisTestInChild(settings), 0);
    return;
  }
  GDIDRIVER* driver = nullptr;
  ASSERT_EQ(Open(driver, TEST_DRIVER_A, Fixture("testdriver44.dcd")), 0);
  m_drivers.clear();  // left loaded on purpose
}

}  // namespace
