// The memory of a model's objects: objects made while a parse runs come
// from the model's arena, every other object from the heap, and either
// kind may be deleted anywhere. With AddressSanitizer, the arena's memory
// that is not in use is reported when it is read.
#include <gtest/gtest.h>

#include <cstring>

#include "DCD_ParserClasses_src/ModelArena.h"
#include "ModelTestHelpers.h"

namespace dcdtest {
namespace {

TEST(ModelArenaTest, ObjectsGoBackToTheArenaTheyCameFrom) {
  std::unique_ptr<CDCDInternal> first = MakeRoot();
  std::unique_ptr<CDCDInternal> second = MakeRoot();
  CElementInternal* element = nullptr;
  {
    CModelArena::CScope parse(first->GetArena());
    element = new CElementInternal(first.get(), "first");
  }
  const uint64_t firstLive = first->GetArena()->GetLiveCount();
  const uint64_t secondLive = second->GetArena()->GetLiveCount();
  {
    CModelArena::CScope parse(second->GetArena());
    delete element;
  }
  EXPECT_EQ(first->GetArena()->GetLiveCount(), CModelArena::kInUse ? firstLive - 1 : 0);
  EXPECT_EQ(second->GetArena()->GetLiveCount(), secondLive);
}

TEST(ModelArenaTest, ObjectsMayBeDeletedInAndOutOfAParse) {
  std::unique_ptr<CDCDInternal> root = MakeRoot();
  auto* fromHeap = new CElementInternal(root.get(), "heap");
  CElementInternal* fromArena = nullptr;
  {
    CModelArena::CScope parse(root->GetArena());
    fromArena = new CElementInternal(root.get(), "arena");
    delete fromHeap;
  }
  EXPECT_EQ(fromArena->GetName(), "arena");
  delete fromArena;
  EXPECT_EQ(root->GetArena()->GetLiveCount(), 0u);
}

TEST(ModelArenaTest, PiecesOfOneSizeAreUsedAgainAndLargeOnesComeFromTheHeap) {
  if constexpr (!CModelArena::kInUse)
    GTEST_SKIP() << "the thread sanitizer build takes every object from the heap";
  std::unique_ptr<CDCDInternal> root = MakeRoot();
  CModelArena* arena = root->GetArena();
  CModelArena::CScope parse(arena);
  const uint64_t live = arena->GetLiveCount();
  void* first = CModelArena::Allocate(40);
  EXPECT_EQ(arena->GetLiveCount(), live + 1);
  CModelArena::Free(first, 40);
  EXPECT_EQ(arena->GetLiveCount(), live);
  void* again = CModelArena::Allocate(36);  // the same class of sizes
  EXPECT_EQ(again, first);
  void* large = CModelArena::Allocate(4096);
  EXPECT_EQ(arena->GetLiveCount(), live + 1);
  CModelArena::Free(large, 4096);
  CModelArena::Free(again, 36);
  EXPECT_EQ(arena->GetLiveCount(), live);
}

TEST(ModelArenaTest, ValueMemoryIsZeroedWhenAPieceIsUsedAgain) {
  std::unique_ptr<CDCDInternal> root = MakeRoot();
  CModelArena::CScope parse(root->GetArena());
  CDataTypeInternal* type = MakeArray(*root, Base(*root, "long"), {8});
  // A freed piece of the value's size, left full of ones.
  void* piece = CModelArena::Allocate(type->GetSize());
  std::memset(piece, 0xFF, type->GetSize());
  CModelArena::Free(piece, type->GetSize());
  CRefPtr<CInstanceInternal> value = new CConstantInternal(root.get(), type);
  ASSERT_TRUE(value->AllocMemory());
  for (uint32_t i = 0; i < type->GetSize(); ++i) ASSERT_EQ(value->GetData()[i], 0) << i;
}

// Memory of the arena that no object holds, as a stale or stray pointer
// meets it.
struct TPoisonCase {
  const char* label;
  bool modelObject;  // a model object, else a piece of the size
  size_t size;
  bool freed;     // the object is given back before the read
  size_t readAt;  // the byte read, counted from the object's start
};

const TPoisonCase kPoisonCases[] = {
    {"a deleted model object", true, sizeof(CElementInternal), true, 0},
    {"a freed piece", false, 40, true, 16},
    {"past an object, in the rest of its piece", false, 36, false, 36},
    {"past a piece, in memory not handed out yet", false, 1000, false, 1000},
};

TEST(ModelArenaTest, AReadOfMemoryNoObjectHoldsIsReported) {
  if constexpr (!CModelArena::kPoisoned) GTEST_SKIP() << "only the address sanitizer reports such a read";
  for (const TPoisonCase& c : kPoisonCases) {
    SCOPED_TRACE(c.label);
    std::unique_ptr<CDCDInternal> root = MakeRoot();
    CModelArena* arena = root->GetArena();
    CModelArena::CScope parse(arena);
    const uint64_t live = arena->GetLiveCount();
    char* object = c.modelObject ? reinterpret_cast<char*>(new CElementInternal(root.get(), "stale"))
                                 : static_cast<char*>(CModelArena::Allocate(c.size));
    auto giveBack = [&] {
      if (c.modelObject) {
        delete reinterpret_cast<CElementInternal*>(object);
      } else {
        CModelArena::Free(object, c.size);
      }
    };
    if (arena->GetLiveCount() != live + 1) {
      giveBack();
      FAIL() << "the object does not come from the arena";
    }
    // Every byte of the object is there to be used.
    for (size_t i = 0; i < c.size; ++i) static_cast<void>(*static_cast<volatile char*>(object + i));
    if (c.freed) giveBack();
    EXPECT_DEATH(static_cast<void>(*static_cast<volatile char*>(object + c.readAt)), "use-after-poison");
    if (!c.freed) giveBack();
  }
}

}  // namespace
}  // namespace dcdtest
