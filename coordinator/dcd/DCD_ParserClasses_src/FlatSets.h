// Membership tables of one model: the function IDs in use and the top-level
// identifiers. A large description asks them for nearly every name it
// declares. Node-based hash tables scatter their entries among the model's
// objects, so that each look-up and each growth of the table walks cold
// memory; these keep open-addressed slots in one array (a slot holds an ID,
// or a name's hash and the name's place), and a look-up reads one run of
// slots and, only when a hash matches, the name itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace DCDParser {

// Grows the slot array of a table at half load: a power of two of at least
// 64 slots, each slot's place found again from what the slot keeps.
template <class TSlot, class TPlace>
void GrowFlatSlots(std::vector<TSlot>& slots, TPlace place) {
  std::vector<TSlot> old = std::move(slots);
  slots.assign(old.empty() ? 64 : 2 * old.size(), TSlot{});
  const size_t mask = slots.size() - 1;
  for (const TSlot& slot : old) {
    if (slot.IsEmpty()) continue;
    size_t i = place(slot) & mask;
    while (!slots[i].IsEmpty()) i = (i + 1) & mask;
    slots[i] = slot;
  }
}

// Function IDs (any 32-bit value). Descriptions number their functions
// from small values up: an ID below 65536 is one bit of a map of 8 KB,
// which stays in the cache where a table of thousands of slots does not;
// larger IDs go into the slots.
class CFlatIDSet {
 public:
  bool Contains(uint32_t id) const {
    if (id < kDenseIDs) return !m_dense.empty() && ((m_dense[id / 64] >> (id % 64)) & 1) != 0;
    if (m_slots.empty()) return false;
    const size_t mask = m_slots.size() - 1;
    for (size_t i = Place(id) & mask; !m_slots[i].IsEmpty(); i = (i + 1) & mask) {
      if (m_slots[i].id == id) return true;
    }
    return false;
  }
  // False when the ID was already in the set.
  bool Insert(uint32_t id) {
    if (id < kDenseIDs) {
      if (m_dense.empty()) m_dense.assign(kDenseIDs / 64, 0);
      uint64_t& word = m_dense[id / 64];
      const uint64_t bit = uint64_t{1} << (id % 64);
      if ((word & bit) != 0) return false;
      word |= bit;
      ++m_count;
      return true;
    }
    if (2 * (m_sparse + 1) > m_slots.size()) {
      GrowFlatSlots(m_slots, [](const SSlot& s) { return Place(s.id); });
    }
    const size_t mask = m_slots.size() - 1;
    size_t i = Place(id) & mask;
    for (; !m_slots[i].IsEmpty(); i = (i + 1) & mask) {
      if (m_slots[i].id == id) return false;
    }
    m_slots[i] = SSlot{id, true};
    ++m_sparse;
    ++m_count;
    return true;
  }
  size_t size() const { return m_count; }
  void clear() {
    m_dense.clear();
    m_slots.clear();
    m_sparse = 0;
    m_count = 0;
  }

 private:
  struct SSlot {
    uint32_t id = 0;
    bool used = false;
    bool IsEmpty() const { return !used; }
  };
  // Large IDs may lie a power of two apart: every bit of the ID is mixed
  // into the low bits that pick the slot (the finaliser of MurmurHash3).
  static size_t Place(uint32_t id) {
    uint64_t x = id;
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    x ^= x >> 33;
    return static_cast<size_t>(x);
  }

  static constexpr uint32_t kDenseIDs = 1u << 16;
  std::vector<uint64_t> m_dense;  // made with the first small ID
  std::vector<SSlot> m_slots;     // the larger IDs
  size_t m_sparse = 0;            // IDs in the slots
  size_t m_count = 0;
};

// Names, each kept once.
class CFlatNameSet {
 public:
  bool Contains(std::string_view name) const { return Find(name, Hash(name)) != nullptr; }
  // False when the name was already in the set.
  bool Insert(std::string_view name) {
    const uint64_t hash = Hash(name);
    if (Find(name, hash) != nullptr) return false;
    if (2 * (m_names.size() + 1) > m_slots.size()) {
      GrowFlatSlots(m_slots, [](const SSlot& s) { return static_cast<size_t>(s.hash); });
    }
    const size_t mask = m_slots.size() - 1;
    size_t i = static_cast<size_t>(hash) & mask;
    while (!m_slots[i].IsEmpty()) i = (i + 1) & mask;
    m_names.emplace_back(name);
    m_slots[i] = SSlot{hash, static_cast<uint32_t>(m_names.size())};
    return true;
  }
  size_t size() const { return m_names.size(); }
  void clear() {
    m_slots.clear();
    m_names.clear();
  }

 private:
  struct SSlot {
    uint64_t hash = 0;
    uint32_t place = 0;  // the name's index + 1; 0: empty
    bool IsEmpty() const { return place == 0; }
  };
  static uint64_t Hash(std::string_view name) { return std::hash<std::string_view>{}(name); }
  const std::string* Find(std::string_view name, uint64_t hash) const {
    if (m_slots.empty()) return nullptr;
    const size_t mask = m_slots.size() - 1;
    for (size_t i = static_cast<size_t>(hash) & mask; !m_slots[i].IsEmpty(); i = (i + 1) & mask) {
      if (m_slots[i].hash != hash) continue;
      const std::string& candidate = m_names[m_slots[i].place - 1];
      if (candidate == name) return &candidate;
    }
    return nullptr;
  }

  std::vector<SSlot> m_slots;
  std::vector<std::string> m_names;
};

}  // namespace DCDParser
