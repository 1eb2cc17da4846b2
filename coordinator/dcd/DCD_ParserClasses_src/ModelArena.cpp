#include "ModelArena.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if DCD_MODEL_ARENA_POISONED
#include <sanitizer/asan_interface.h>
#endif

namespace DCDParser {

namespace {

// What the address sanitizer is told of the arena's memory; nothing in the
// other builds.
#if DCD_MODEL_ARENA_POISONED
inline void Poison(void* memory, size_t size) {
  ASAN_POISON_MEMORY_REGION(memory, size);
}
inline void Unpoison(void* memory, size_t size) {
  ASAN_UNPOISON_MEMORY_REGION(memory, size);
}
#else
inline void Poison(void*, size_t) {}
inline void Unpoison(void*, size_t) {}
#endif

// The first block is small: most descriptions make models of a few hundred
// kilobytes, and its pages are only taken as they are touched. Every
// further block is a huge page, aligned to it.
constexpr size_t kFirstBlockSize = size_t{256} << 10;

// Every piece starts with the arena it came from (null: the C heap); the
// object follows it, aligned as the heap aligns for a pointer.
constexpr size_t kRecord = sizeof(void*);

thread_local CModelArena* t_current = nullptr;

// Under the address sanitizer the blocks come from the heap: its leak check
// then follows the pointers that objects in the arena hold to memory they
// own, and reports a model that is never freed as its arena's blocks.
// Memory mapped apart is neither looked through nor reported.
void* MapBlock(size_t size) {
  if constexpr (CModelArena::kPoisoned) return std::malloc(size);
  if (size == CModelArena::kHugeBlockSize) return CModelArena::MapHugeBlock();
  void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return block != MAP_FAILED ? block : nullptr;
}

void UnmapBlock(void* block, size_t size) {
  if constexpr (CModelArena::kPoisoned) {
    Unpoison(block, size);
    std::free(block);
    return;
  }
  ::munmap(block, size);
}

}  // namespace

void* CModelArena::MapHugeBlock() noexcept {
  constexpr size_t size = kHugeBlockSize;
  // Twice the size, then the unaligned ends are given back.
  void* mapped = ::mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = (start + size - 1) & ~(uintptr_t{size} - 1);
  if (aligned > start) ::munmap(mapped, aligned - start);
  const uintptr_t end = start + 2 * size;
  if (end > aligned + size) ::munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
  void* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  // Only a hint: without huge pages the block fills page by page.
  ::madvise(block, size, MADV_HUGEPAGE);
#endif
  return block;
}

void CModelArena::UnmapHugeBlock(void* block) noexcept {
  if (block != nullptr) ::munmap(block, kHugeBlockSize);
}

CModelArena* CModelArena::Create() {
  return new CModelArena();
}

CModelArena::~CModelArena() {
  for (const auto& [block, size] : m_oBlocks) UnmapBlock(block, size);
}

void CModelArena::Abandon() {
  m_bAbandoned = true;
  if (m_ullLive == 0) delete this;
}

CModelArena::CScope::CScope(CModelArena* arena) : m_poPrevious(t_current) {
  if constexpr (kInUse) t_current = arena;
}

CModelArena::CScope::~CScope() {
  t_current = m_poPrevious;
}

void* CModelArena::Obtain(size_t size, bool zeroed) noexcept {
  const size_t pieceSize = PieceSize(size);
  CModelArena* arena = t_current;
  void* piece = nullptr;
  if (arena != nullptr && pieceSize <= kLargestPiece) {
    piece = arena->Take(pieceSize);
    if (piece != nullptr) {
      // The rest of the piece's size class stays poisoned: a read past the
      // object is reported too.
      Unpoison(piece, kRecord + size);
      if (zeroed) std::memset(static_cast<char*>(piece) + kRecord, 0, size);
    }
  }
  if (piece == nullptr) {
    arena = nullptr;
    if (size >= SIZE_MAX - kRecord) return nullptr;
    // Large zeroed memory is left to the system to zero as it is touched.
    piece = zeroed ? std::calloc(size + kRecord, 1) : std::malloc(size + kRecord);
    if (piece == nullptr) return nullptr;
  }
  std::memcpy(piece, &arena, kRecord);
  return static_cast<char*>(piece) + kRecord;
}

CModelArena* CModelArena::Origin(void* memory, char*& piece) noexcept {
  piece = static_cast<char*>(memory) - kRecord;
  CModelArena* arena = nullptr;
  std::memcpy(&arena, piece, kRecord);
  return arena;
}

void* CModelArena::TryAllocate(size_t size) noexcept {
  return Obtain(size, false);
}

void* CModelArena::TryAllocateZeroed(size_t size) noexcept {
  return Obtain(size, true);
}

void* CModelArena::Allocate(size_t size) {
  void* memory = TryAllocate(size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

void CModelArena::FreeUnsized(void* memory) noexcept {
  if (memory == nullptr) return;
  char* piece = nullptr;
  CModelArena* arena = Origin(memory, piece);
  if (arena == nullptr) {
    std::free(piece);
  } else if (--arena->m_ullLive == 0 && arena->m_bAbandoned) {
    delete arena;
  }
}

void CModelArena::Free(void* memory, size_t size) noexcept {
  if (memory == nullptr) return;
  char* piece = nullptr;
  CModelArena* arena = Origin(memory, piece);
  if (arena == nullptr) {
    std::free(piece);
    return;
  }
  arena->Give(piece, PieceSize(size));
}

void* CModelArena::Take(size_t pieceSize) {
  SFree*& freed = m_apFree[pieceSize / kGranule - 1];
  void* piece = nullptr;
  if (freed != nullptr) {
    piece = freed;
    Unpoison(piece, sizeof(SFree));
    freed = freed->next;
    Poison(piece, pieceSize);
  } else {
    if (static_cast<size_t>(m_pEnd - m_pNext) < pieceSize && !NewBlock()) return nullptr;
    piece = m_pNext;
    m_pNext += pieceSize;
  }
  ++m_ullLive;
  return piece;
}

void CModelArena::Give(void* piece, size_t pieceSize) {
  SFree*& freed = m_apFree[pieceSize / kGranule - 1];
  // The leak check looks through the blocks, poisoned or not: what a freed
  // object pointed to must not seem held by it.
  if constexpr (kPoisoned) {
    Unpoison(piece, pieceSize);
    std::memset(piece, 0, pieceSize);
  }
  freed = new (piece) SFree{freed};
  Poison(piece, pieceSize);
  if (--m_ullLive == 0 && m_bAbandoned) delete this;
}

bool CModelArena::NewBlock() {
  const size_t size = m_oBlocks.empty() ? kFirstBlockSize : kHugeBlockSize;
  void* block = MapBlock(size);
  if (block == nullptr) return false;
  try {
    m_oBlocks.emplace_back(block, size);
  } catch (const std::bad_alloc&) {
    UnmapBlock(block, size);
    return false;
  }
  Poison(block, size);
  m_pNext = static_cast<char*>(block);
  m_pEnd = m_pNext + size;
  return true;
}

}  // namespace DCDParser
