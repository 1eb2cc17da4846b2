#include "ModelArena.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace DCDParser {

namespace {

// Blocks are of the size of a huge page and aligned to it.
constexpr size_t kBlockSize = size_t{2} << 20;

// Every piece starts with the arena it came from (null: the C heap); the
// object follows it, aligned as the heap aligns for a pointer.
constexpr size_t kRecord = sizeof(void*);

thread_local CModelArena* t_current = nullptr;

void* MapBlock() {
  // Twice the size, then the unaligned ends are given back.
  void* mapped = ::mmap(nullptr, 2 * kBlockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = (start + kBlockSize - 1) & ~(uintptr_t{kBlockSize} - 1);
  if (aligned > start) ::munmap(mapped, aligned - start);
  const uintptr_t end = start + 2 * kBlockSize;
  if (end > aligned + kBlockSize)
    ::munmap(reinterpret_cast<void*>(aligned + kBlockSize), end - aligned - kBlockSize);
  void* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  // Only a hint: without huge pages the block fills page by page.
  ::madvise(block, kBlockSize, MADV_HUGEPAGE);
#endif
  return block;
}

}  // namespace

CModelArena* CModelArena::Create() {
  return new CModelArena();
}

CModelArena::~CModelArena() {
  for (void* block : m_oBlocks) ::munmap(block, kBlockSize);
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

void* CModelArena::TryAllocate(size_t size) noexcept {
  const size_t pieceSize = (size + kRecord + kGranule - 1) & ~(kGranule - 1);
  CModelArena* arena = t_current;
  void* piece = nullptr;
  if (arena != nullptr && pieceSize <= kLargestPiece) {
    piece = arena->Take(pieceSize);
  }
  if (piece == nullptr) {
    arena = nullptr;
    piece = size < SIZE_MAX - kRecord ? std::malloc(size + kRecord) : nullptr;
    if (piece == nullptr) return nullptr;
  }
  std::memcpy(piece, &arena, kRecord);
  return static_cast<char*>(piece) + kRecord;
}

void* CModelArena::TryAllocateZeroed(size_t size) noexcept {
  const size_t pieceSize = (size + kRecord + kGranule - 1) & ~(kGranule - 1);
  CModelArena* arena = t_current;
  void* piece = nullptr;
  if (arena != nullptr && pieceSize <= kLargestPiece) {
    piece = arena->Take(pieceSize);
    if (piece != nullptr) std::memset(static_cast<char*>(piece) + kRecord, 0, size);
  }
  if (piece == nullptr) {
    arena = nullptr;
    piece = size < SIZE_MAX - kRecord ? std::calloc(size + kRecord, 1) : nullptr;
    if (piece == nullptr) return nullptr;
  }
  std::memcpy(piece, &arena, kRecord);
  return static_cast<char*>(piece) + kRecord;
}

void* CModelArena::Allocate(size_t size) {
  void* memory = TryAllocate(size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

void CModelArena::FreeUnsized(void* memory) noexcept {
  if (memory == nullptr) return;
  char* piece = static_cast<char*>(memory) - kRecord;
  CModelArena* arena = nullptr;
  std::memcpy(&arena, piece, kRecord);
  if (arena == nullptr) {
    std::free(piece);
  } else if (--arena->m_ullLive == 0 && arena->m_bAbandoned) {
    delete arena;
  }
}

void CModelArena::Free(void* memory, size_t size) noexcept {
  if (memory == nullptr) return;
  char* piece = static_cast<char*>(memory) - kRecord;
  CModelArena* arena = nullptr;
  std::memcpy(&arena, piece, kRecord);
  if (arena == nullptr) {
    std::free(piece);
    return;
  }
  arena->Give(piece, (size + kRecord + kGranule - 1) & ~(kGranule - 1));
}

void* CModelArena::Take(size_t pieceSize) {
  SFree*& freed = m_apFree[pieceSize / kGranule - 1];
  void* piece = nullptr;
  if (freed != nullptr) {
    piece = freed;
    freed = freed->next;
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
  freed = new (piece) SFree{freed};
  if (--m_ullLive == 0 && m_bAbandoned) delete this;
}

bool CModelArena::NewBlock() {
  void* block = MapBlock();
  if (block == nullptr) return false;
  try {
    m_oBlocks.push_back(block);
  } catch (const std::bad_alloc&) {
    ::munmap(block, kBlockSize);
    return false;
  }
  m_pNext = static_cast<char*>(block);
  m_pEnd = m_pNext + kBlockSize;
  return true;
}

}  // namespace DCDParser
