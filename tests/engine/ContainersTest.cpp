// The engine's containers: the growable list, the map with one cursor and
// the queue whose event shows that it holds entries.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "FIFO.h"
#include "GarbageCollector.h"
#include "SharedMap.h"
#include "SharedMemory.h"
#include "Strings/GdiString.h"

namespace {

// Reads by index up to the current count. A failed Read is recorded without stopping the loop, and
// value starts at 0 on each pass, so a bad read still adds an element and the result keeps the
// list's length.
std::vector<int> Elements(SharedMemory<int>& list) {
  std::vector<int> elements;
  for (uint32_t i = 0; i < list.CountElements(); ++i) {
    int value = 0;
    EXPECT_EQ(list.Read(i, value), 0);
    elements.push_back(value);
  }
  return elements;
}

// Uses the map's own cursor, so a call restarts or ends any walk the caller has under way. Any
// non-zero result ends the loop, and an empty map gives an empty vector.
std::vector<int> Walk(SharedMap<int, int>& map) {
  std::vector<int> values;
  int value = 0;
  for (int result = map.GetFirst(value); result == 0; result = map.GetNext(value)) {
    values.push_back(value);
  }
  return values;
}

struct TContainerCase {
  const char* name;
  // An ASSERT_ inside the lambda returns from the lambda only. That is enough to end the case,
  // because the test body does nothing after calling it.
  std::function<void()> check;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TContainerCase. Without it, a failing case would print its parameter as raw bytes.
void PrintTo(const TContainerCase& c, std::ostream* out) {
  *out << c.name;
}

class ContainerEdgeCaseTest : public ::testing::TestWithParam<TContainerCase> {};

TEST_P(ContainerEdgeCaseTest, Holds) {
  GetParam().check();
}

const TContainerCase kContainerCases[] = {
    {"ListWithStepZeroGrowsByOne",
     [] {
       // A step of 0 is stored as 1, so a full list can still grow: capacity 1 becomes 2 on the
       // second Add and 3 on the third.
       SharedMemory<int> list(1, 0);
       EXPECT_EQ(list.GetStep(), 1u);
       ASSERT_EQ(list.Add(1), 0);
       ASSERT_EQ(list.Add(2), 0);
       EXPECT_EQ(list.GetCapacity(), 2u);
       ASSERT_EQ(list.Add(3), 0);
       EXPECT_EQ(list.GetCapacity(), 3u);
       EXPECT_EQ(Elements(list), (std::vector<int>{1, 2, 3}));
     }},
    {"FullListOfCapacityOneGrowsToTwoAndKeepsIndexZero",
     [] {
       SharedMemory<int> list(1, 1);
       ASSERT_EQ(list.Add(10), 0);
       ASSERT_EQ(list.Add(20), 0);
       EXPECT_EQ(list.GetCapacity(), 2u);
       EXPECT_EQ(Elements(list), (std::vector<int>{10, 20}));
     }},
    {"ReadAtTheCountFailsWhateverTheCapacity",
     [] {
       SharedMemory<int> list(8, 1);
       ASSERT_EQ(list.Add(1), 0);
       // 77 is a marker that shows a failed Read leaves the output untouched. Index 1 lies inside
       // the capacity of 8 but equals the count, and the count is the limit.
       int value = 77;
       EXPECT_EQ(list.Read(1, value), -1);
       EXPECT_EQ(value, 77);
       EXPECT_EQ(list.Write(1, 5), -1);
       EXPECT_EQ(list.Delete(1), -1);
     }},
    {"DeleteOfIndexZeroMovesTheOthersDown",
     [] {
       SharedMemory<int> list(3, 1);
       for (int v : {1, 2, 3}) ASSERT_EQ(list.Add(v), 0);
       ASSERT_EQ(list.Delete(0), 0);
       EXPECT_EQ(Elements(list), (std::vector<int>{2, 3}));
       EXPECT_EQ(list.GetCapacity(), 3u);
     }},
    {"SecondInitKeepsTheCapacityAndTakesTheStep",
     [] {
       SharedMemory<int> list(2, 1);
       // Init on a live list succeeds but ignores the capacity of 10 and takes only the step. The
       // third Add then finds 2 slots full and grows to 2 + 4 = 6.
       EXPECT_EQ(list.Init(10, 4), 0);
       EXPECT_EQ(list.GetCapacity(), 2u);
       EXPECT_EQ(list.GetStep(), 4u);
       for (int v : {1, 2, 3}) ASSERT_EQ(list.Add(v), 0);
       EXPECT_EQ(list.GetCapacity(), 6u);
     }},
    {"EmptyListAssignedToAnUninitialisedOneGivesCapacityOne",
     [] {
       SharedMemory<int> empty(4, 1);
       SharedMemory<int> target;
       EXPECT_FALSE(target.IsInitialised());
       // The source's capacity of 4 is not carried over. The target still ends up initialised,
       // with one slot rather than none.
       target = empty;
       EXPECT_TRUE(target.IsInitialised());
       EXPECT_EQ(target.GetCapacity(), 1u);
       EXPECT_EQ(target.CountElements(), 0u);
     }},
    {"AssignmentReplacesAndAppendAddsGrowingAsNeeded",
     [] {
       SharedMemory<STRING> source(1, 1);
       ASSERT_EQ(source.Add(STRING("a")), 0);
       ASSERT_EQ(source.Add(STRING("b")), 0);
       SharedMemory<STRING> target(1, 1);
       ASSERT_EQ(target.Add(STRING("old")), 0);
       target = source;
       // Appending the same source again also shows that the assignment left its entries in place:
       // 2 assigned plus 2 appended make 4, and "old" is gone.
       ASSERT_EQ(target.Append(source), 0);
       ASSERT_EQ(target.CountElements(), 4u);
       const char* expected[] = {"a", "b", "a", "b"};
       for (uint32_t i = 0; i < 4; ++i) {
         STRING text;
         ASSERT_EQ(target.Read(i, text), 0);
         EXPECT_STREQ(text.AsCharPtr(), expected[i]);
       }
     }},
    {"UninitialisedListRefusesEverythingButInit",
     [] {
       SharedMemory<int> list;
       int value = 0;
       EXPECT_EQ(list.Add(1), -1);
       EXPECT_EQ(list.Read(0, value), -1);
       // Unlike Add, AppendOne initialises the list itself when needed. After Free the list is
       // uninitialised again, and Add fails until Init is called.
       EXPECT_EQ(list.AppendOne(5), 0);
       EXPECT_EQ(Elements(list), (std::vector<int>{5}));
       list.Free();
       EXPECT_FALSE(list.IsInitialised());
       EXPECT_EQ(list.Add(1), -1);
       EXPECT_EQ(list.Init(2, 1), 0);
       EXPECT_EQ(list.Add(1), 0);
     }},
    {"ListTooLargeForThirtyTwoBitsIsAnAllocationFailure",
     [] {
       // 0x20000000 elements of 8 bytes need 2^32 bytes, which wraps to 0 in 32 bits. A wrapped
       // size could pass for a tiny successful allocation, so the list must stay uninitialised.
       SharedMemory<uint64_t> list(0x20000000u, 1);
       EXPECT_FALSE(list.IsInitialised());
       EXPECT_EQ(list.GetCapacity(), 0u);
     }},
    {"MapWalkEndsAfterConstructionClearAndRemove",
     [] {
       SharedMap<int, int> map;
       int value = 0;
       // With no walk started, GetNext gives the same -3 that marks the end of a walk and a key
       // Find cannot locate.
       EXPECT_EQ(map.GetNext(value), -3);
       EXPECT_EQ(map.GetFirst(value), -3);
       for (int k : {3, 1, 2}) map.Insert(k, k * 10);
       ASSERT_EQ(map.GetFirst(value), 0);
       map.Clear();
       EXPECT_EQ(map.GetNext(value), -3);
       for (int k : {3, 1, 2}) map.Insert(k, k * 10);
       ASSERT_EQ(map.GetFirst(value), 0);
       // Remove returns the number of entries taken out: 1 here, then 0 once the key is gone. A
       // removal also ends the walk, so a caller must begin again with GetFirst.
       EXPECT_EQ(map.Remove(2), 1u);
       EXPECT_EQ(map.GetNext(value), -3);
       EXPECT_EQ(map.Remove(2), 0u);
     }},
    {"MapInsertOfAnExistingKeyReplacesItsValue",
     [] {
       SharedMap<int, int> map;
       map.Insert(1, 10);
       map.Insert(1, 11);
       EXPECT_EQ(map.Count(), 1u);
       int value = 0;
       ASSERT_EQ(map.Find(1, value), 0);
       EXPECT_EQ(value, 11);
       EXPECT_EQ(map.Find(2, value), -3);
     }},
    {"MapFindDuringAWalkLeavesTheWalkAlone",
     [] {
       SharedMap<int, int> map;
       for (int k : {1, 2, 3}) map.Insert(k, k * 10);
       int value = 0;
       ASSERT_EQ(map.GetFirst(value), 0);
       EXPECT_EQ(value, 10);
       int found = 0;
       // If Find moved the cursor to key 3, the next GetNext would report the end instead of 20.
       ASSERT_EQ(map.Find(3, found), 0);
       ASSERT_EQ(map.GetNext(value), 0);
       EXPECT_EQ(value, 20);
       EXPECT_EQ(Walk(map), (std::vector<int>{10, 20, 30}));
     }},
    {"FifoKeepsPushOrderAcrossGrowths",
     [] {
       FIFO<TException> queue;
       ASSERT_EQ(queue.Init(1, 1), 0);
       // Only the addresses of these integers matter, as identities to compare after Pop, so they
       // need no values.
       int objects[5];
       for (int i = 0; i < 5; ++i) ASSERT_EQ(queue.Push(&objects[i], -2000 - i), 0);
       EXPECT_EQ(queue.GetCapacity(), 5u);
       for (int i = 0; i < 5; ++i) {
         TException entry{};
         ASSERT_EQ(queue.Pop(entry), 0);
         EXPECT_EQ(entry.object, &objects[i]);
         EXPECT_EQ(entry.value, -2000 - i);
       }
       TException entry{};
       EXPECT_EQ(queue.Pop(entry), -2);
     }},
    {"FifoEventIsSetExactlyWhileEntriesWait",
     [] {
       FIFO<TException> queue;
       EXPECT_EQ(queue.Push(nullptr, 1), -2);  // not initialised
       ASSERT_EQ(queue.Init(1, 1), 0);
       // Wait(0) polls the event without blocking, so these checks cannot hang.
       EXPECT_FALSE(queue.GetEvent()->Wait(0));
       ASSERT_EQ(queue.Push(nullptr, 1), 0);
       EXPECT_TRUE(queue.GetEvent()->Wait(0));
       ASSERT_EQ(queue.Push(nullptr, 2), 0);
       TException entry{};
       ASSERT_EQ(queue.Pop(entry), 0);
       // One of the two entries is still queued, so the event must remain set; only the Pop that
       // empties the queue resets it.
       EXPECT_TRUE(queue.GetEvent()->Wait(0));
       ASSERT_EQ(queue.Pop(entry), 0);
       EXPECT_FALSE(queue.GetEvent()->Wait(0));
       ASSERT_EQ(queue.Push(nullptr, 3), 0);
       // Clear has to reset the event as well, or a waiting consumer would wake to an empty queue.
       EXPECT_EQ(queue.Clear(), 0);
       EXPECT_FALSE(queue.GetEvent()->Wait(0));
       EXPECT_EQ(queue.Pop(entry), -2);
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, ContainerEdgeCaseTest, ::testing::ValuesIn(kContainerCases),
                         [](const ::testing::TestParamInfo<TContainerCase>& info) {
                           // The name becomes part of the test's name, so it must be unique and
                           // hold only characters GoogleTest accepts there.
                           return info.param.name;
                         });

// One list and one queue shared by threads that add and consume at once:
// nothing is lost, and the consumer that waits on the event sees every entry.
TEST(ContainerThreadsTest, ProducersAndAConsumerShareOneListAndOneQueue) {
  constexpr int kPerThread = 2000;
  SharedMemory<int> list(1, 1);
  FIFO<TException> queue;
  ASSERT_EQ(queue.Init(1, 1), 0);
  // Only the consumer touches this vector until it is joined, so it needs no lock.
  std::vector<int> popped;
  std::thread consumer([&] {
    while (popped.size() < 2 * kPerThread) {
      ASSERT_TRUE(queue.GetEvent()->Wait());
      TException entry{};
      // Drains everything available after each wake-up. If the queue turns out empty, the outer
      // loop simply waits again until 4000 values have arrived.
      while (queue.Pop(entry) == 0) {
        popped.push_back(entry.value);
      }
    }
  });
  std::vector<std::thread> producers;
  for (int t = 0; t < 2; ++t) {
    // t is captured by value because the loop changes it while the thread runs.
    producers.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        ASSERT_EQ(list.Add(i), 0);
        // The value encodes its producer: thread 0 pushes 0 to 1999 and thread 1 pushes 2000 to
        // 3999.
        ASSERT_EQ(queue.Push(nullptr, t * kPerThread + i), 0);
      }
    });
  }
  for (auto& producer : producers) producer.join();
  consumer.join();
  EXPECT_EQ(list.CountElements(), 2u * kPerThread);
  // Each producer's entries leave in the order it pushed them.
  int next[2] = {0, kPerThread};
  for (int value : popped) {
    const int t = value < kPerThread ? 0 : 1;
    EXPECT_EQ(value, next[t]);
    // Continuing from the value just seen keeps one gap from failing every later comparison. For
    // example, 2005 belongs to producer 1 and makes 2006 the next expected value.
    next[t] = value + 1;
  }
}

// The macro scanner's texts of one parse go together; the collector is
// empty afterwards and takes the next parse's texts (LeakSanitizer sees
// any text it forgets).
TEST(GarbageCollectorTest, CollectFreesEveryTextAndKeepsGoing) {
  CGarbageCollector collector;
  for (int parse = 0; parse < 2; ++parse) {
    for (int i = 0; i < 150; ++i) {
      // Add hands the strdup allocation over to the collector, so the test never frees it.
      ASSERT_EQ(collector.Add(strdup("token")), 0);
    }
    // The second round must again count 150, not 300, which shows that Collect really emptied the
    // collector.
    EXPECT_EQ(collector.Count(), 150u);
    collector.Collect();
    EXPECT_EQ(collector.Count(), 0u);
  }
}

}  // namespace
