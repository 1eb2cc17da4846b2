// The macro host: its item list, the records it frees by kind, runs, the
// prepared driver, the run flags, a new item list for every parse and
// parses under the macro lock.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <vector>

#include "COErr.h"
#include "GDIDriver.h"
#include "GDIEngine.h"
#include "MacroEngine.h"
#include "ParserManager.h"
#include "RunControl.h"
#include "TestFiles.h"

namespace {

// A record of the kind, made as the grammar makes it.
void* NewRecord(int32_t kind) {
  // The host gets its records as untyped pointers, so the item's kind alone tells it which type to
  // delete. Each case must therefore build exactly the type that the host frees for that kind;
  // another type would be deleted through the wrong destructor.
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
      // A name this long needs a heap block of its own, so a record released without running its
      // destructor would show up as a leak.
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
      // A kind without a case gets no record, so a caller has to pass one of the kinds listed
      // above to test the freeing of anything.
      return nullptr;
  }
}

class MacroHostTest : public ::testing::Test {
 protected:
  // The stream is a temporary that ends with the statement, so the text is flushed and the file
  // closed before the path is returned and a parser opens it.
  std::string Write(const std::string& name, const std::string& text) {
    const std::string file = m_dir.File(name);
    std::ofstream(file) << text;
    return file;
  }

  // gtest builds a new fixture for every test, so each test has its own directory object.
  gditest::CTempDir m_dir{"gdi_macro_"};
};

TEST_F(MacroHostTest, TheItemListGrowsByTenAndEveryRecordIsFreedByItsKind) {
  // Declared outside the inner block because it is compared after the host, and with it the item
  // list, has been destroyed.
  std::vector<uint32_t> capacities;
  {
    GDIMACROENGINE host;
    EXPECT_EQ(host.GetItemCapacity(), 10u);
    // Every kind that owns a record, and then some again: 25 items.
    static const int32_t kinds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16, 17, 20, 21, 22};
    // The table holds 19 kinds, so the index wraps: item 19 starts again at kind 1 and item 24,
    // the last, has kind 6.
    for (int i = 0; i < 25; ++i) {
      const int32_t kind = kinds[i % std::size(kinds)];
      EXPECT_EQ(host.AddItem(TMacroItem{static_cast<uint32_t>(kind), NewRecord(kind)}), 0);
      // Only a changed capacity is noted, so 25 additions leave three entries instead of 25.
      if (capacities.empty() || capacities.back() != host.GetItemCapacity()) {
        capacities.push_back(host.GetItemCapacity());
      }
    }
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
  // This lives on the stack, so a host that tried to free it would fail at once, and the value 7
  // shows at the end that nothing wrote to it either.
  int untouched = 7;
  {
    // The host must be gone before the checks and the driver's deletion below, because its items
    // still point at both objects.
    GDIMACROENGINE host;
    // Kind 11 carries whatever it was given; 18 and 19 their driver.
    ASSERT_EQ(host.AddItem(TMacroItem{eMacroNone, &untouched}), 0);
    // The engine owns the driver and deletes it at the end of the test; a host that freed it with
    // the item would cause a second delete there.
    ASSERT_EQ(host.AddItem(TMacroItem{eMacroAutoTransitionOff, driver}), 0);
    ASSERT_EQ(host.AddItem(TMacroItem{eMacroAutoTransitionOn, driver}), 0);
    ASSERT_EQ(host.AddItem(TMacroItem{99, &untouched}), 0);
    ASSERT_EQ(host.AddItem(TMacroItem{eMacroSleep, new TMacroRecord20{5}}), 0);
    // A kind that does own a record, here with none attached: removing the item has to cope with
    // null.
    ASSERT_EQ(host.AddItem(TMacroItem{eMacroBlob, nullptr}), 0);
    host.DeleteItem(0);
    EXPECT_EQ(host.CountItems(), 5u);
    // Five items are left with indexes 0 to 4, so 5 is the first index past the end and the count
    // must stay as it is.
    host.DeleteItem(5);  // no such item
    EXPECT_EQ(host.CountItems(), 5u);
  }
  EXPECT_EQ(untouched, 7);
  engine.DeleteGDIDriver(driver);
}

TEST_F(MacroHostTest, ARunStopsAtTheFirstNegativeResult) {
  GDIENGINE engine;
  GDIDRIVER* driver = engine.CreateGDIDriver(STRING(""), true);
  ASSERT_NE(driver, nullptr);
  {
    GDIMACROENGINE host;
    ASSERT_EQ(host.AddItem(TMacroItem{eMacroSleep, new TMacroRecord20{0}}), 0);
    ASSERT_EQ(host.AddItem(TMacroItem{eMacroBlob, new TMacroRecord2{STRING("text"), 0, nullptr}}), 0);
    // A connection of no driver: -1007 ends the run before the last item.
    ASSERT_EQ(host.AddItem(TMacroItem{eMacroConclude, new TMacroRecord2{STRING("VD"), 0, nullptr}}), 0);
    ASSERT_EQ(host.AddItem(TMacroItem{eMacroAutoTransitionOn, driver}), 0);
    GDIERROR error{};
    // A marker value: only if the run itself writes to the structure can the code be 0 afterwards.
    // The failure is carried by the return value alone.
    error.Returncode = 77;
    EXPECT_EQ(host.RunItems(&error, 3000), COERR_VDCONNECTIONNOTFOUND);
    EXPECT_EQ(error.Returncode, 0);
    // The last item refers to this driver, so its untouched count is the sign that the run ended
    // before reaching it.
    EXPECT_EQ(driver->GetHoldConnections(), 0);
    EXPECT_EQ(host.GetParserManager()->GetRunCtrl()->GetTimeout(), 3000u);
  }
  engine.DeleteGDIDriver(driver);
}

TEST_F(MacroHostTest, ThePreparedDriverIsTheFirstTheMacroEntered) {
  GDIENGINE engine;
  GDIDRIVER* driver = engine.CreateGDIDriver(STRING(""), true);
  ASSERT_NE(driver, nullptr);
  {
    GDIMACROENGINE host;
    // Starts out non-null so that the null check below proves the call clears its argument when
    // there is no prepared driver.
    GDIDRIVER* prepared = driver;
    EXPECT_EQ(host.GetPreparedDriver(prepared), COCODE_END_OF_ITERATION);
    EXPECT_EQ(prepared, nullptr);
    // The entry is put straight into the parser manager's collection, which is where the host
    // looks, so no macro has to run.
    host.GetParserManager()->GetPreparedDrivers().Insert(driver, driver);
    EXPECT_EQ(host.GetPreparedDriver(prepared), 0);
    EXPECT_EQ(prepared, driver);
  }
  engine.DeleteGDIDriver(driver);
}

TEST_F(MacroHostTest, RunFlagsOnceSetHoldForLaterRuns) {
  GDIMACROENGINE host;
  CMACRORUNCTRL* run = host.GetParserManager()->GetRunCtrl();
  ASSERT_NE(run, nullptr);
  // The lambda reads through the pointer on every call, so each comparison sees the state left by
  // the latest run, in the order skip, synchronous, single.
  auto flags = [run] {
    return std::vector<int>{run->GetSkipTeardown(), run->GetForceSynchronous(), run->GetSingleDriver()};
  };
  ASSERT_EQ(host.AddItem(TMacroItem{eMacroSleep, new TMacroRecord20{0}}), 0);
  GDIERROR error{};
  ASSERT_EQ(host.RunItems(&error, 100), 0);
  EXPECT_EQ(flags(), (std::vector<int>{0, 0, 0}));
  host.SetClearReferences();
  host.SetSingleDriverMode();
  ASSERT_EQ(host.RunItems(&error, 100), 0);
  EXPECT_EQ(flags(), (std::vector<int>{0, 1, 1}));
  host.SetSkipDriverCalls();
  ASSERT_EQ(host.RunItems(&error, 100), 0);
  // The second run follows without any setter in between; flags that applied to one run only would
  // be back at 0 here.
  ASSERT_EQ(host.RunItems(&error, 100), 0);
  EXPECT_EQ(flags(), (std::vector<int>{1, 1, 1}));
}

TEST_F(MacroHostTest, AMissingFileIsReportedByTheParse) {
  GDIMACROENGINE host;
  EXPECT_EQ(host.ParseMacroFile(STRING(m_dir.File("missing.mac").c_str()), nullptr), COCODE_MACRO_FILE);
  EXPECT_EQ(host.ParseMacroFile(STRING(""), nullptr), 0);
  EXPECT_EQ(host.CountItems(), 0u);
}

// A run runs what the last parse made: the items of an earlier parse go,
// and a failed parse leaves none behind to run with the next one.
TEST_F(MacroHostTest, EveryParseStartsFromAnEmptyItemList) {
  GDIMACROENGINE host;
  const std::string two = Write("two.mac", "[SLEEP] 1;\n[SLEEP] 2;\n");
  const std::string one = Write("one.mac", "[SLEEP] 3;\n");
  // The first statement is valid and the second lacks its number, so the parse fails after it has
  // already accepted something.
  const std::string broken = Write("broken.mac", "[SLEEP] 4;\n[SLEEP] ;\n");
  auto sleeps = [&host] {
    std::vector<uint32_t> values;
    for (uint32_t i = 0; i < host.CountItems(); ++i) {
      TMacroItem item;
      // The lambda returns a value, which rules out the ASSERT macros; a failed check here is
      // reported but does not stop the loop.
      EXPECT_EQ(host.ReadItem(i, item), 0);
      EXPECT_EQ(item.kind, static_cast<uint32_t>(eMacroSleep));
      values.push_back(static_cast<TMacroRecord20*>(item.record)->milliseconds);
    }
    return values;
  };
  ASSERT_EQ(host.ParseMacroFile(STRING(two.c_str()), nullptr), 0);
  EXPECT_EQ(sleeps(), (std::vector<uint32_t>{1, 2}));
  // The same host parses again without any reset, so a list that was kept would read 1, 2, 3.
  ASSERT_EQ(host.ParseMacroFile(STRING(one.c_str()), nullptr), 0);
  EXPECT_EQ(sleeps(), (std::vector<uint32_t>{3}));
  EXPECT_EQ(host.ParseMacroFile(STRING(broken.c_str()), nullptr), COCODE_MACRO_SYNTAX);
  EXPECT_EQ(host.CountItems(), 0u);
  GDIERROR error{};
  // With no items left the run has nothing to do and succeeds.
  EXPECT_EQ(host.RunItems(&error, 1000), 0);
}

// The grammar works on one current parser manager: parses of two hosts on
// two threads never mix their items.
TEST_F(MacroHostTest, ParsesOfTwoHostsOnTwoThreadsKeepTheirItemsApart) {
  std::string firstText;
  std::string secondText;
  // Both files have the same length but different values, so an item that strays shows up as a
  // wrong count in one host or a wrong value in the other.
  for (int i = 0; i < 200; ++i) {
    firstText += "[SLEEP] 1;\n";
    secondText += "[SLEEP] 2;\n";
  }
  const std::string firstFile = Write("first.mac", firstText);
  const std::string secondFile = Write("second.mac", secondText);
  GDIMACROENGINE first;
  GDIMACROENGINE second;
  auto parse = [](GDIMACROENGINE& host, const std::string& file, uint32_t value) {
    // Repeating the parse gives the threads many chances to overlap. It also checks the
    // replacement of the list: items kept from round one would make 400 in round two.
    for (int round = 0; round < 20; ++round) {
      ASSERT_EQ(host.ParseMacroFile(STRING(file.c_str()), nullptr), 0);
      ASSERT_EQ(host.CountItems(), 200u);
      for (uint32_t i = 0; i < host.CountItems(); ++i) {
        TMacroItem item;
        ASSERT_EQ(host.ReadItem(i, item), 0);
        ASSERT_EQ(static_cast<TMacroRecord20*>(item.record)->milliseconds, value);
      }
    }
  };
  // Each thread works on its own host and file, captured by reference, so both must be joined
  // before these locals go out of scope.
  std::thread one([&] { parse(first, firstFile, 1); });
  std::thread two([&] { parse(second, secondFile, 2); });
  one.join();
  two.join();
}

}  // namespace
