// The macro host: its item list, the records it frees by kind, runs, the
// prepared driver, the run flags and parses under the macro lock, on the
// stand-in parser manager.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "COErr.h"
#include "GDIDriver.h"
#include "GDIEngine.h"
#include "MacroEngine.h"
#include "ParserManagerDouble.h"
#include "TestFiles.h"

namespace {

using parserdouble::Control;
using parserdouble::RunStateOf;

// A record of the kind, made as the grammar makes it.
void* NewRecord(int32_t kind) {
  switch (kind) {
    case eMacroInitiate: {
      auto* record = new TMacroRecord1();
      TMacroParameter parameter;
      parameter.path.Add(TMacroPathElement{STRING("member"), 2});
      record->parameters.Add(parameter);
      record->vdName = "VD";
      return record;
    }
    case eMacroConclude:
    case eMacroAbort:
    case eMacroIdentify:
    case eMacroStatus:
    case eMacroTerminatePreparation:
    case eMacroBlob:
      return new TMacroRecord2{STRING("VD with a name longer than the short-string buffer"), 1, nullptr};
    case eMacroCreateFuncObj: {
      auto* record = new TMacroRecord3();
      record->parameters.Add(TMacroParameter());
      record->devFuncName = "FO";
      return record;
    }
    case eMacroDeleteFuncObj:
      return new TMacroRecord4{STRING("VD"), STRING("FO"), 2, nullptr};
    case eMacroCreateComObj:
    case eMacroCreateOperation:
      return new TMacroRecord5{nullptr, STRING("VD"), STRING("FO"), STRING("CO"), 3};
    case eMacroDeleteComObj:
    case eMacroRead:
      return new TMacroRecord7{STRING("VD"), STRING("FO"), STRING("CO"), 4, nullptr};
    case eMacroExecute:
    case eMacroWrite: {
      auto* record = new TMacroRecord8();
      record->parameters.Add(TMacroParameter());
      record->objectName = "OP";
      return record;
    }
    case eMacroLoadDriverDCD:
    case eMacroLoadDriverDIT:
    case eMacroUnloadDriver: {
      auto* record = new TMacroRecord15();
      record->driverFile = "libGdiFakeDriver.so";
      record->gdiVersion = "4.4";
      return record;
    }
    case eMacroSleep:
      return new TMacroRecord20{25};
    default:
      return nullptr;
  }
}

class MacroHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Control().grammar = nullptr;
    Control().execute = nullptr;
    Control().overlapped = false;
    m_file = m_dir.File("test.mac");
    std::ofstream(m_file) << "GDIVERSION: 4.4;\n";
  }
  void TearDown() override {
    Control().grammar = nullptr;
    Control().execute = nullptr;
  }

  // A host whose last parse added the items of the kinds.
  void Parse(GDIMACROENGINE& host, const std::vector<int32_t>& kinds) {
    Control().grammar = [&kinds](GDIMACROENGINE* owner) -> int16_t {
      for (int32_t kind : kinds) {
        const int16_t result = owner->AddItem(TMacroItem{static_cast<uint32_t>(kind), NewRecord(kind)});
        if (result != 0) {
          return result;
        }
      }
      return 0;
    };
    ASSERT_EQ(host.ParseMacroFile(STRING(m_file.c_str()), nullptr), 0);
  }

  gditest::CTempDir m_dir{"gdi_macro_"};
  std::string m_file;
};

TEST_F(MacroHostTest, TheItemListGrowsByTenAndEveryRecordIsFreedByItsKind) {
  std::vector<uint32_t> capacities;
  {
    GDIMACROENGINE host;
    EXPECT_EQ(host.GetItemCapacity(), 10u);
    Control().grammar = [&capacities](GDIMACROENGINE* owner) -> int16_t {
      // Every kind that owns a record, and then some again: 25 items.
      static const int32_t kinds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16, 17, 20, 21, 22};
      for (int i = 0; i < 25; ++i) {
        const int32_t kind = kinds[i % std::size(kinds)];
        EXPECT_EQ(owner->AddItem(TMacroItem{static_cast<uint32_t>(kind), NewRecord(kind)}), 0);
        if (capacities.empty() || capacities.back() != owner->GetItemCapacity()) {
          capacities.push_back(owner->GetItemCapacity());
        }
      }
      return 0;
    };
    ASSERT_EQ(host.ParseMacroFile(STRING(m_file.c_str()), nullptr), 0);
    EXPECT_EQ(host.CountItems(), 25u);
  }
  // The records went with the host (the sanitizer build checks each was
  // freed once and by its own type).
  EXPECT_EQ(capacities, (std::vector<uint32_t>{10, 20, 30}));
}

TEST_F(MacroHostTest, KindsWithoutARecordOfTheirOwnFreeNothing) {
  GDIENGINE engine;
  GDIDRIVER* driver = engine.CreateGDIDriver(STRING(""), true);
  ASSERT_NE(driver, nullptr);
  int untouched = 7;
  {
    GDIMACROENGINE host;
    // Kind 11 carries whatever it was given; 18 and 19 their driver.
    ASSERT_EQ(host.AddItem(TMacroItem{eMacroNone, &untouched}), 0);
    ASSERT_EQ(host.AddItem(TMacroItem{eMacroAutoTransitionOff, driver}), 0);
    ASSERT_EQ(host.AddItem(TMacroItem{eMacroAutoTransitionOn, driver}), 0);
    ASSERT_EQ(host.AddItem(TMacroItem{99, &untouched}), 0);
    ASSERT_EQ(host.AddItem(TMacroItem{eMacroSleep, new TMacroRecord20{5}}), 0);
    ASSERT_EQ(host.AddItem(TMacroItem{eMacroBlob, nullptr}), 0);
    host.DeleteItem(0);
    EXPECT_EQ(host.CountItems(), 5u);
    host.DeleteItem(5);  // no such item
    EXPECT_EQ(host.CountItems(), 5u);
  }
  EXPECT_EQ(untouched, 7);
  engine.DeleteGDIDriver(driver);
}

TEST_F(MacroHostTest, ARunStopsAtTheFirstNegativeResult) {
  GDIMACROENGINE host;
  Parse(host, {eMacroSleep, eMacroBlob, eMacroConclude, eMacroAbort});
  std::vector<int32_t> executed;
  Control().execute = [&executed](CParserManager*, TMacroItem* item, GDIERROR* error) -> int16_t {
    executed.push_back(item->kind);
    static const int16_t results[] = {0, COERR_ASYNC_OK, -1234, 0};
    error->Returncode = static_cast<int16_t>(-static_cast<int16_t>(executed.size()));
    return results[executed.size() - 1];
  };
  GDIERROR error{};
  EXPECT_EQ(host.RunItems(&error, 3000), -1234);
  EXPECT_EQ(executed, (std::vector<int32_t>{eMacroSleep, eMacroBlob, eMacroConclude}));
  EXPECT_EQ(error.Returncode, -3);
  EXPECT_EQ(RunStateOf(host.GetParserManager()).timeoutMs, 3000u);
}

TEST_F(MacroHostTest, AnItemThatCannotBeReadEndsTheRunWithMemoryError) {
  GDIMACROENGINE host;
  Parse(host, {eMacroSleep, eMacroSleep, eMacroSleep});
  // The first item takes the last one away while the run goes on.
  Control().execute = [&host](CParserManager*, TMacroItem*, GDIERROR*) -> int16_t {
    if (host.CountItems() == 3) {
      host.DeleteItem(2);
    }
    return 0;
  };
  GDIERROR error{};
  EXPECT_EQ(host.RunItems(&error, 100), COERR_MEMORY);
}

TEST_F(MacroHostTest, ThePreparedDriverIsTheFirstTheRunEntered) {
  GDIENGINE engine;
  GDIDRIVER* driver = engine.CreateGDIDriver(STRING(""), true);
  ASSERT_NE(driver, nullptr);
  {
    GDIMACROENGINE host;
    GDIDRIVER* prepared = driver;
    EXPECT_EQ(host.GetPreparedDriver(prepared), COCODE_END_OF_ITERATION);
    EXPECT_EQ(prepared, nullptr);

    Parse(host, {eMacroLoadDriverDCD});
    Control().execute = [driver](CParserManager* manager, TMacroItem*, GDIERROR*) -> int16_t {
      manager->GetPreparedDrivers().Insert(driver, driver);
      return 0;
    };
    GDIERROR error{};
    ASSERT_EQ(host.RunItems(&error, 100), 0);
    EXPECT_EQ(host.GetPreparedDriver(prepared), 0);
    EXPECT_EQ(prepared, driver);
  }
  engine.DeleteGDIDriver(driver);
}

TEST_F(MacroHostTest, RunFlagsOnceSetHoldForLaterRuns) {
  GDIMACROENGINE host;
  Parse(host, {eMacroSleep});
  std::vector<parserdouble::TRunState> seen;
  Control().execute = [&seen](CParserManager* manager, TMacroItem*, GDIERROR*) -> int16_t {
    seen.push_back(RunStateOf(manager));
    return 0;
  };
  GDIERROR error{};
  ASSERT_EQ(host.RunItems(&error, 100), 0);
  host.SetClearReferences();
  host.SetSingleDriverMode();
  ASSERT_EQ(host.RunItems(&error, 100), 0);
  host.SetSkipDriverCalls();
  ASSERT_EQ(host.RunItems(&error, 100), 0);
  ASSERT_EQ(host.RunItems(&error, 100), 0);
  ASSERT_EQ(seen.size(), 4u);
  const uint8_t expected[4][3] = {{0, 0, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 1}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(seen[i].skipDriverCalls, expected[i][0]) << i;
    EXPECT_EQ(seen[i].clearReferences, expected[i][1]) << i;
    EXPECT_EQ(seen[i].singleDriverMode, expected[i][2]) << i;
  }
}

TEST_F(MacroHostTest, AMissingFileIsReportedByTheParse) {
  GDIMACROENGINE host;
  EXPECT_EQ(host.ParseMacroFile(STRING(m_dir.File("missing.mac").c_str()), nullptr), COCODE_MACRO_FILE);
  EXPECT_EQ(host.ParseMacroFile(STRING(""), nullptr), 0);
  EXPECT_EQ(host.CountItems(), 0u);
}

// The first parse holds until the second thread is about to parse and then
// gives it every chance to overlap; under the macro lock it never does.
TEST_F(MacroHostTest, ParsesOfTwoHostsOnTwoThreadsRunOneAfterTheOther) {
  std::mutex mutex;
  std::condition_variable changed;
  bool firstInside = false;
  bool secondCalling = false;
  int parses = 0;
  Control().grammar = [&](GDIMACROENGINE*) -> int16_t {
    std::unique_lock<std::mutex> lock(mutex);
    if (++parses == 1) {
      firstInside = true;
      changed.notify_all();
      changed.wait(lock, [&] { return secondCalling; });
      lock.unlock();
      for (int i = 0; i < 10000 && !Control().overlapped; ++i) {
        std::this_thread::yield();
      }
    }
    return 0;
  };
  GDIMACROENGINE first;
  GDIMACROENGINE second;
  const STRING file(m_file.c_str());
  std::thread one([&] { EXPECT_EQ(first.ParseMacroFile(file, nullptr), 0); });
  std::thread two([&] {
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return firstInside; });
      secondCalling = true;
      changed.notify_all();
    }
    EXPECT_EQ(second.ParseMacroFile(file, nullptr), 0);
  });
  one.join();
  two.join();
  EXPECT_EQ(parses, 2);
  EXPECT_FALSE(Control().overlapped);
}

}  // namespace
