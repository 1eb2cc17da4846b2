// Flat data blocks under threads: two threads that set the switch of one
// union at once, a switch beside a release, resize or import of the
// selected sequence's buffers, and a reader of a union member on one
// thread while a completion's re-map selects that member on another. The
// windows are held open by the engine's test points or by the reader
// itself, never by time.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "DataBlockFixture.h"
#include "EngineTestPoint.h"

namespace {

// Holds the first thread that reaches one test point on one object until
// the test opens it (later arrivals pass), and notes when another point is
// reached on another object. Also the test's own steps wait on it.
class CGate {
 public:
  CGate(int32_t holdPoint, const void* holdObject, int32_t notePoint, const void* noteObject)
      : m_holdPoint(holdPoint), m_holdObject(holdObject), m_notePoint(notePoint), m_noteObject(noteObject) {}

  static void Hook(int32_t point, void* object, void* context) {
    auto* gate = static_cast<CGate*>(context);
    if (point == gate->m_notePoint && object == gate->m_noteObject) {
      gate->Set(gate->m_noted);
    } else if (point == gate->m_holdPoint && object == gate->m_holdObject) {
      gate->Hold();
    }
  }

  // The caller is the held thread, unless one is held already.
  void Hold() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_held) {
      return;
    }
    m_held = true;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_open; });
  }
  void Set(bool& flag) {
    std::lock_guard<std::mutex> lock(m_mutex);
    flag = true;
    m_changed.notify_all();
  }
  template <class P>
  void WaitFor(P condition) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, condition);
  }

  bool m_held = false;
  bool m_noted = false;
  bool m_done = false;
  bool m_open = false;

 private:
  const int32_t m_holdPoint;
  const void* const m_holdObject;
  const int32_t m_notePoint;
  const void* const m_noteObject;
  std::mutex m_mutex;
  std::condition_variable m_changed;
};

// Runs held on a thread of its own until the gate holds it there, then
// beside on another until it is done or noted waiting; opens the gate and
// joins both. Their answers, held's first.
std::pair<int16_t, int16_t> RunBesideHeld(CGate& gate, const std::function<int16_t()>& held,
                                          const std::function<int16_t()>& beside) {
  SetEngineTestHook(&CGate::Hook, &gate);
  int16_t results[2] = {-1, -1};
  std::thread one([&] { results[0] = held(); });
  gate.WaitFor([&] { return gate.m_held; });
  std::thread two([&] {
    results[1] = beside();
    gate.Set(gate.m_done);
  });
  gate.WaitFor([&] { return gate.m_done || gate.m_noted; });
  gate.Set(gate.m_open);
  one.join();
  two.join();
  SetEngineTestHook(nullptr, nullptr);
  return {results[0], results[1]};
}

class DataBlockThreadsTest : public DataBlockFixture {};

int16_t SwitchOf(const GDIDATA* un) {
  int16_t value = 0;
  std::memcpy(&value, un->GetBoundDataPtr(), sizeof value);
  return value;
}

// The first thread is held in its switch after it took the sequence's
// buffer from the union's bytes and before it gave it back; the second
// runs its switch then, or waits for the union. Either way the buffer goes
// back once, and the union ends with the second thread's switch.
TEST_F(DataBlockThreadsTest, TwoSwitchesOfOneUnionAtOnceGiveTheOldMembersBuffersBackOnce) {
  const struct {
    const char* what;
    int16_t second;
    uint32_t buffers;  // of the member the second switch selects
  } cases[] = {{"both to the other member", 2, 0}, {"the second back to the sequence", 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GDIDATA* sequence = Sequence("q", 4, Simple(dt_Long, ""));
    GDIDATA* un = Union({{1, sequence}, {2, Simple(dt_Long, "l")}});
    const int16_t first = 1;
    const int16_t other = 2;
    ASSERT_EQ(un->SetSwitchValue(&first), 0);
    const uint32_t unionOnly = pa_testLiveBlocks() - 1;

    CGate gate(eTestPointSequenceBufferTaken, sequence, eTestPointUnionBusy, un);
    const auto [oneResult, twoResult] = RunBesideHeld(
        gate, [&] { return un->SetSwitchValue(&other); }, [&] { return un->SetSwitchValue(&c.second); });

    EXPECT_EQ(oneResult, 0);
    EXPECT_EQ(twoResult, 0);
    EXPECT_EQ(SwitchOf(un), c.second);
    EXPECT_EQ(sequence->GetBoundDataPtr(),
              c.second == first ? un->GetBoundDataPtr() + un->GetUnionMemberOffset() : nullptr);
    EXPECT_EQ(pa_testLiveBlocks(), unionOnly + c.buffers);
    EXPECT_EQ(m_driver->DeleteMember(un), 0);
  }
}

// One thread changes the switch of a union whose selected member is a
// sequence and is held after it took the sequence's buffer from the
// union's bytes; another thread meanwhile sets the sequence's length,
// releases its data, imports into it or imports into the whole tree. The
// second waits for the switch, or runs in the window: either way each
// buffer goes back once, and the second works on what the switch left (the
// sequence, no longer selected, keeps its value apart from the union).
TEST_F(DataBlockThreadsTest, ASequenceMemberWorkedOnDuringItsUnionsSwitchGivesItsBufferBackOnce) {
  // A structure with a long and a union of a sequence (label 1) and a long
  // (label 2), the sequence selected.
  const auto tree = [&](GDIDATA*& un, GDIDATA*& sequence) {
    sequence = Sequence("q", 4, Simple(dt_Long, ""));
    un = Union({{1, sequence}, {2, Simple(dt_Long, "l")}});
    m_driver->RemoveMember(un);
    GDIDATA* root = Struct("r", {Simple(dt_Long, "n"), un});
    const int16_t first = 1;
    EXPECT_EQ(un->SetSwitchValue(&first), 0);
    return root;
  };
  enum class ETarget { kSequence, kTree };
  const struct {
    const char* what;
    ETarget target;
    std::function<int16_t(GDIDATA* target, GDIDATA* source)> act;
    int16_t switchAfter;
    uint32_t lengthAfter;  // of the sequence
  } cases[] = {
      {"the sequence's length set", ETarget::kSequence,
       [](GDIDATA* target, GDIDATA*) { return target->SetCurrentSize(8); }, 2, 8},
      {"the sequence's data released", ETarget::kSequence,
       [](GDIDATA* target, GDIDATA*) { return target->ReleaseData(); }, 2, 0},
      {"a sequence imported into the sequence", ETarget::kSequence,
       [](GDIDATA* target, GDIDATA* source) { return target->ImportData(source); }, 2, 3},
      // The import brings the source's label back.
      {"a tree imported into the tree", ETarget::kTree,
       [](GDIDATA* target, GDIDATA* source) { return target->ImportData(source); }, 1, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GDIDATA* un = nullptr;
    GDIDATA* sequence = nullptr;
    GDIDATA* root = tree(un, sequence);
    GDIDATA* sourceUnion = nullptr;
    GDIDATA* sourceSequence = nullptr;
    GDIDATA* sourceRoot = tree(sourceUnion, sourceSequence);
    ASSERT_EQ(sourceSequence->SetCurrentSize(3), 0);
    GDIDATA* target = c.target == ETarget::kSequence ? sequence : root;
    GDIDATA* source = c.target == ETarget::kSequence ? sourceSequence : sourceRoot;

    CGate gate(eTestPointSequenceBufferTaken, sequence, eTestPointBlockLockBusy, target);
    const int16_t other = 2;
    const auto [switched, acted] = RunBesideHeld(
        gate, [&] { return un->SetSwitchValue(&other); }, [&] { return c.act(target, source); });

    EXPECT_EQ(switched, 0);
    EXPECT_EQ(acted, 0);
    EXPECT_EQ(SwitchOf(un), c.switchAfter);
    uint32_t length = 0;
    EXPECT_EQ(sequence->GetCurrentSize(length), 0);
    EXPECT_EQ(length, c.lengthAfter);
    EXPECT_EQ(m_driver->DeleteMember(root), 0);
    EXPECT_EQ(m_driver->DeleteMember(sourceRoot), 0);
  }
}

// What a value getter does on the application's thread: it takes the
// node's place, then reads the bytes there. Between the two, a completion
// re-maps the union over the block the driver wrote, whose label selects
// the member that kept a value apart: the reader reads that value (stale),
// never memory given back, and the member then shows the driver's value.
TEST_F(DataBlockThreadsTest, AReaderOfAMemberKeptApartOutlivesTheCompletionThatSelectsIt) {
  const int16_t kept = 1;
  const int16_t selecting = 2;
  struct TCase {
    const char* what;
    // The union, the member the driver's label selects and a node in it
    // that the application reads: a value of the test's is set there.
    std::function<GDIDATA*(GDIDATA*& un, GDIDATA*& member)> build;
    int32_t apart;  // the value set on it apart from the union
  };
  const TCase cases[] = {
      {"a member of its own",
       [&](GDIDATA*& un, GDIDATA*& member) {
         member = Simple(dt_Long, "level");
         un = Union({{kept, Simple(dt_Double, "d")}, {selecting, member}});
         return member;
       },
       4711},
      {"an element of a sequence member",
       [&](GDIDATA*& un, GDIDATA*& member) {
         member = Sequence("q", 0, Simple(dt_Long, ""));
         un = Union({{kept, Simple(dt_Double, "d")}, {selecting, member}});
         GDIDATA* view = nullptr;
         EXPECT_EQ(un->SetSwitchValue(&kept), 0);
         EXPECT_EQ(member->SetCurrentSize(2), 0);
         EXPECT_EQ(member->GetElementView(1, view), 0);
         return view;
       },
       77},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    GDIDATA* un = nullptr;
    GDIDATA* member = nullptr;
    GDIDATA* read = c.build(un, member);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(un->SetSwitchValue(&kept), 0);
    uint8_t* apart = read->GetDataPtr();
    ASSERT_NE(apart, nullptr);
    ASSERT_NE(member->GetBoundDataPtr(), un->GetBoundDataPtr() + un->GetUnionMemberOffset());
    std::memcpy(apart, &c.apart, sizeof c.apart);

    CGate gate(0, nullptr, 0, nullptr);
    int32_t seen = 0;
    std::thread reader([&] {
      const uint8_t* place = read->GetDataPtr();
      gate.Set(gate.m_held);
      gate.WaitFor([&] { return gate.m_open; });
      std::memcpy(&seen, place, sizeof seen);
    });
    gate.WaitFor([&] { return gate.m_held; });
    // The driver's block: the label of the member, and no value in it.
    uint8_t* block = un->GetBoundDataPtr();
    std::memcpy(block, &selecting, sizeof selecting);
    std::memset(block + un->GetUnionMemberOffset(), 0, un->GetSize() - un->GetUnionMemberOffset());
    EXPECT_EQ(un->RefreshData(), 0);
    gate.Set(gate.m_open);
    reader.join();

    EXPECT_EQ(seen, c.apart);
    EXPECT_EQ(member->GetBoundDataPtr(), block + un->GetUnionMemberOffset()) << "the driver's block shows";
    EXPECT_EQ(m_driver->DeleteMember(un), 0);
  }
}

}  // namespace
