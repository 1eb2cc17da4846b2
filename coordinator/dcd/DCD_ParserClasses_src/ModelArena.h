// Memory of the object model of one parse. A parse makes tens of thousands
// of small objects (types, instances, declarators, text blocks) that live as
// long as the model, and many short-lived ones on the grammar's stacks. Taken
// one by one from the C heap, each object costs a heap header and, in a
// fresh process, the page faults of a heap that grows page by page; on a
// virtualised host a parse of a large description spent more time in those
// faults than in parsing.
//
// An arena belongs to one model. It hands out memory from large blocks (a
// first one of 256 KB, which holds the model of a usual description, then
// blocks marked for transparent huge pages, so that a large model faults a
// few large pages in), keeps freed pieces for objects of the same size, and
// gives its blocks back when the model is gone and its last object deleted.
// Objects are given an arena's memory while a parse runs on their thread
// (CModelArena::CScope); every other object comes from the C heap as before.
// Each piece of memory records where it came from, so an object may be
// deleted wherever it was made.
//
// With AddressSanitizer the arena tells the sanitizer which of its memory is
// in use: a piece is poisoned while it is spare and once it is freed, and
// made addressable, to the byte asked for, when it is handed out. So a stale
// pointer into the model, or a read past an object, is reported as a use of
// poisoned memory until the piece is used again. Its blocks then come from
// the C heap, so that the leak check looks through them. Builds with the
// thread sanitizer take every object from the C heap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <utility>
#include <vector>

#if defined(__SANITIZE_THREAD__)
#define DCD_MODEL_ARENA_IN_USE 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define DCD_MODEL_ARENA_IN_USE 0
#endif
#endif
#ifndef DCD_MODEL_ARENA_IN_USE
#define DCD_MODEL_ARENA_IN_USE 1
#endif

#if defined(__SANITIZE_ADDRESS__)
#define DCD_MODEL_ARENA_POISONED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DCD_MODEL_ARENA_POISONED 1
#endif
#endif
#ifndef DCD_MODEL_ARENA_POISONED
#define DCD_MODEL_ARENA_POISONED 0
#endif

namespace DCDParser {

class CModelArena {
 public:
  // False in the thread sanitizer build, where every object comes from the
  // heap.
  static constexpr bool kInUse = DCD_MODEL_ARENA_IN_USE != 0;
  // True in the address sanitizer build: memory of the arena that is not in
  // use is poisoned.
  static constexpr bool kPoisoned = DCD_MODEL_ARENA_POISONED != 0;

  // The arena of a new model, held by its owner until Abandon.
  static CModelArena* Create();
  // The owner is done with the arena: it goes with its last object.
  void Abandon();

  // Memory for a model object: from the arena of the parse running on this
  // thread, else from the C heap. Null when there is none.
  static void* TryAllocate(size_t size) noexcept;
  // As TryAllocate, the memory zeroed (large pieces are zeroed by the
  // system as they are first touched, not written here).
  static void* TryAllocateZeroed(size_t size) noexcept;
  // As TryAllocate; throws std::bad_alloc when there is no memory.
  static void* Allocate(size_t size);
  // Gives back memory of Allocate; size as asked for.
  static void Free(void* memory, size_t size) noexcept;
  // Gives back memory of Allocate whose size is not known (an object whose
  // construction failed): heap memory is freed, an arena's piece stays
  // unused until the arena goes.
  static void FreeUnsized(void* memory) noexcept;

  // While a scope lives, model objects made on its thread take the arena's
  // memory. Scopes do not nest.
  class CScope {
   public:
    explicit CScope(CModelArena* arena);
    ~CScope();
    CScope(const CScope&) = delete;
    CScope& operator=(const CScope&) = delete;

   private:
    CModelArena* m_poPrevious;
  };

  // Pieces handed out and not given back (for tests).
  uint64_t GetLiveCount() const { return m_ullLive; }

  // A block of memory of the size of a huge page, aligned to it and marked
  // for one, for what a parse keeps in bulk; null when there is none.
  static constexpr size_t kHugeBlockSize = size_t{2} << 20;
  static void* MapHugeBlock() noexcept;
  static void UnmapHugeBlock(void* block) noexcept;

 private:
  CModelArena() = default;
  ~CModelArena();
  CModelArena(const CModelArena&) = delete;
  CModelArena& operator=(const CModelArena&) = delete;

  // Pieces are kept in classes of 16 bytes up to kLargestPiece bytes (the
  // record of the piece's origin included); larger objects come from the
  // C heap.
  static constexpr size_t kGranule = 16;
  static constexpr size_t kLargestPiece = 1024;
  static constexpr size_t kClassCount = kLargestPiece / kGranule;

  // The size of the piece of an object of the size, the record included.
  static size_t PieceSize(size_t size) { return (size + sizeof(void*) + kGranule - 1) & ~(kGranule - 1); }
  static void* Obtain(size_t size, bool zeroed) noexcept;
  // The arena the memory came from (null: the heap) and its piece.
  static CModelArena* Origin(void* memory, char*& piece) noexcept;
  void* Take(size_t pieceSize);
  void Give(void* piece, size_t pieceSize);
  bool NewBlock();

  struct SFree {
    SFree* next;
  };
  SFree* m_apFree[kClassCount] = {};
  char* m_pNext = nullptr;
  char* m_pEnd = nullptr;
  std::vector<std::pair<void*, size_t>> m_oBlocks;
  uint64_t m_ullLive = 0;
  bool m_bAbandoned = false;
};

// The owner's hold on an arena: made with the owner, given up when the owner
// goes (after everything the owner held).
class CModelArenaOwner {
 public:
  CModelArenaOwner() : m_poArena(CModelArena::Create()) {}
  ~CModelArenaOwner() { m_poArena->Abandon(); }
  CModelArenaOwner(const CModelArenaOwner&) = delete;
  CModelArenaOwner& operator=(const CModelArenaOwner&) = delete;
  CModelArena* Get() const { return m_poArena; }

 private:
  CModelArena* m_poArena;
};

// The containers of model objects take their memory through the arena too.
template <class T>
class CModelAllocator {
 public:
  using value_type = T;

  CModelAllocator() noexcept = default;
  template <class U>
  CModelAllocator(const CModelAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor)

  T* allocate(size_t count) {
    static_assert(alignof(T) <= alignof(void*), "arena memory is aligned for a pointer");
    if (count > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(CModelArena::Allocate(count * sizeof(T)));
  }
  void deallocate(T* memory, size_t count) noexcept { CModelArena::Free(memory, count * sizeof(T)); }

  template <class U>
  bool operator==(const CModelAllocator<U>&) const noexcept {
    return true;
  }
};

template <class T>
using TModelVector = std::vector<T, CModelAllocator<T>>;
template <class TKey, class TValue, class TLess = std::less<TKey>>
using TModelMap = std::map<TKey, TValue, TLess, CModelAllocator<std::pair<const TKey, TValue>>>;
template <class TKey, class TLess = std::less<TKey>>
using TModelSet = std::set<TKey, TLess, CModelAllocator<TKey>>;

// Parts that a model object owns alone.
template <class T>
struct CModelDelete {
  void operator()(T* part) const noexcept {
    part->~T();
    CModelArena::Free(part, sizeof(T));
  }
};
template <class T>
using TModelUnique = std::unique_ptr<T, CModelDelete<T>>;

template <class T, class... TArgs>
TModelUnique<T> MakeModelUnique(TArgs&&... args) {
  static_assert(alignof(T) <= alignof(void*), "arena memory is aligned for a pointer");
  void* memory = CModelArena::Allocate(sizeof(T));
  try {
    return TModelUnique<T>(new (memory) T(std::forward<TArgs>(args)...));
  } catch (...) {
    CModelArena::Free(memory, sizeof(T));
    throw;
  }
}

// Model objects take their memory through the arena.
#define DCD_MODEL_ARENA_OBJECT                                                \
  static void* operator new(size_t size) {                                    \
    return ::DCDParser::CModelArena::Allocate(size);                          \
  }                                                                           \
  static void* operator new(size_t size, const std::nothrow_t&) noexcept {    \
    return ::DCDParser::CModelArena::TryAllocate(size);                       \
  }                                                                           \
  static void operator delete(void* memory, size_t size) noexcept {           \
    ::DCDParser::CModelArena::Free(memory, size);                             \
  }                                                                           \
  static void operator delete(void* memory, const std::nothrow_t&) noexcept { \
    ::DCDParser::CModelArena::FreeUnsized(memory);                            \
  }

}  // namespace DCDParser
