// The model's membership tables: every value inserted is found again after
// the table has grown many times, a second insert is refused, and values
// that share a slot (or, for names, a hash's low bits) stay apart.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "DCD_ParserClasses_src/FlatSets.h"

namespace dcdtest {
namespace {

using DCDParser::CFlatIDSet;
using DCDParser::CFlatNameSet;

TEST(FlatSetsTest, IDsAreFoundAfterGrowthAndInsertedOnce) {
  CFlatIDSet ids;
  EXPECT_FALSE(ids.Contains(0));
  // The extremes, both sides of the small IDs kept as bits, consecutive
  // IDs and large IDs a power of two apart (which a table indexed by the
  // ID's low bits would pile onto one slot).
  const uint32_t kEdges[] = {0, 1, 65535, 65536, 0xFFFFFFFFu, 0x80000000u};
  for (uint32_t id : kEdges) EXPECT_TRUE(ids.Insert(id)) << id;
  for (uint32_t id = 100; id < 20100; ++id) ASSERT_TRUE(ids.Insert(id));
  // 2048 << 20 is the edge 0x80000000, already in.
  for (uint32_t id = 1; id <= 4000; ++id) ASSERT_EQ(ids.Insert(id << 20), id != 2048) << id;
  EXPECT_EQ(ids.size(), 6u + 20000u + 4000u - 1u);
  for (uint32_t id : kEdges) EXPECT_FALSE(ids.Insert(id)) << id;
  for (uint32_t id = 100; id < 20100; ++id) ASSERT_TRUE(ids.Contains(id));
  for (uint32_t id = 1; id <= 4000; ++id) ASSERT_FALSE(ids.Insert(id << 20));
  EXPECT_FALSE(ids.Contains(2));
  EXPECT_FALSE(ids.Contains(20100));
  EXPECT_FALSE(ids.Contains(65537));
  EXPECT_FALSE(ids.Contains(3u << 20 | 1));
  ids.clear();
  EXPECT_EQ(ids.size(), 0u);
  EXPECT_FALSE(ids.Contains(0));
  EXPECT_TRUE(ids.Insert(0));
}

TEST(FlatSetsTest, NamesAreFoundAfterGrowthAndInsertedOnce) {
  CFlatNameSet names;
  EXPECT_FALSE(names.Contains(""));
  EXPECT_TRUE(names.Insert(""));
  EXPECT_FALSE(names.Insert(""));
  // Short names kept in the string itself and long ones on the heap, both
  // moved as the list of names grows.
  for (int i = 0; i < 30000; ++i) {
    ASSERT_TRUE(names.Insert("n" + std::to_string(i)));
    ASSERT_TRUE(names.Insert("a_rather_long_identifier_" + std::to_string(i)));
  }
  EXPECT_EQ(names.size(), 60001u);
  for (int i = 0; i < 30000; ++i) {
    ASSERT_TRUE(names.Contains("n" + std::to_string(i)));
    ASSERT_FALSE(names.Insert("a_rather_long_identifier_" + std::to_string(i)));
  }
  EXPECT_FALSE(names.Contains("n30000"));
  EXPECT_FALSE(names.Contains("N1"));
  EXPECT_FALSE(names.Contains("n1 "));
  names.clear();
  EXPECT_FALSE(names.Contains("n1"));
  EXPECT_TRUE(names.Insert("n1"));
}

}  // namespace
}  // namespace dcdtest
