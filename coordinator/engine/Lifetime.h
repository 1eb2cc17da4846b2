// CLifetime: where an engine object stands on its way from made to freed,
// in one word (docs/object-lifetimes.md, "Engine objects"). Its marks are
// set once and never cleared: gone (invalid, every request answers -1021),
// retired (out of use for good while it stays) and taken (out of its
// owner's maps, by the first of its deleters); above them it counts the
// deletions of the object that run (the caller's, and the driver's call,
// which may outlast its caller). Each transition is one atomic step and
// the only writer of the word, so that every question about the object is
// one load of one word, and no two marks can disagree.
#pragma once

#include <atomic>
#include <cstdint>

class CLifetime {
 public:
  bool IsValid() const { return (Load() & kGone) == 0; }
  bool IsRetired() const { return (Load() & kRetired) != 0; }
  bool IsTaken() const { return (Load() & kTaken) != 0; }
  bool IsInDeletion() const { return Load() >= kDeletionUnit; }
  // On its way out: gone, retired, taken or in deletion.
  bool IsGoing() const { return Load() != 0; }

  void Invalidate() { m_word.fetch_or(kGone, std::memory_order_acq_rel); }
  void Retire() { m_word.fetch_or(kRetired, std::memory_order_acq_rel); }
  // True for the first taker only.
  bool Take() { return (m_word.fetch_or(kTaken, std::memory_order_acq_rel) & kTaken) == 0; }
  // A deletion of the object runs from BeginDeletion to its EndDeletion;
  // they come in pairs, on any thread.
  void BeginDeletion() { m_word.fetch_add(kDeletionUnit, std::memory_order_acq_rel); }
  void EndDeletion() { m_word.fetch_sub(kDeletionUnit, std::memory_order_acq_rel); }

 private:
  static constexpr uint32_t kGone = 1u << 0;
  static constexpr uint32_t kRetired = 1u << 1;
  static constexpr uint32_t kTaken = 1u << 2;
  static constexpr uint32_t kDeletionUnit = 1u << 8;

  uint32_t Load() const { return m_word.load(std::memory_order_acquire); }

  std::atomic<uint32_t> m_word{0};
};
