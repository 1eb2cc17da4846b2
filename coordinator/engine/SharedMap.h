// SharedMap<K,V>: the engine's lock-guarded ordered map with one iteration
// cursor (driver registry, connections and members of a driver, the job
// table, the communication objects by global object id, the accept cache).
//
// A walk is GetFirst, then GetNext until -3. The map has one cursor: two
// walks at the same time disturb each other, and a Remove or Clear ends a
// walk. A walk that keeps its own position uses GetAfter instead of
// GetNext. Find does not move the cursor. Results: 0 success, -3 nothing
// there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <new>

#include "OSLib/CritSec.h"

template <class K, class V>
class SharedMap {
 public:
  SharedMap() : m_found(m_map.end()), m_cursor(m_map.end()) {}
  ~SharedMap() { Clear(); }
  SharedMap(const SharedMap&) = delete;
  SharedMap& operator=(const SharedMap&) = delete;

  // Stores the value under the key, replacing an existing value of it.
  // -1 only when the map cannot grow.
  int Insert(const K& key, const V& value) {
    CCritSecLock lock(m_lock.Get());
    try {
      m_map.insert_or_assign(key, value);
    } catch (const std::bad_alloc&) {
      return -1;
    }
    return 0;
  }

  int Find(const K& key, V& value) {
    CCritSecLock lock(m_lock.Get());
    m_found = m_map.find(key);
    if (m_found == m_map.end()) {
      return -3;
    }
    value = m_found->second;
    return 0;
  }

  int GetFirst(V& value) {
    CCritSecLock lock(m_lock.Get());
    m_cursor = m_map.begin();
    if (m_cursor == m_map.end()) {
      return -3;
    }
    value = m_cursor->second;
    return 0;
  }

  int GetNext(V& value) {
    CCritSecLock lock(m_lock.Get());
    if (m_cursor == m_map.end()) {
      return -3;
    }
    ++m_cursor;
    if (m_cursor == m_map.end()) {
      return -3;
    }
    value = m_cursor->second;
    return 0;
  }

  // The value of the entry after the key, in key order, without the
  // cursor: a walk that keeps its own position (the key it reached) is not
  // disturbed by other walks, and goes on also when that key has been
  // removed meanwhile. -3 at the end.
  int GetAfter(const K& key, V& value) {
    CCritSecLock lock(m_lock.Get());
    const auto next = m_map.upper_bound(key);
    if (next == m_map.end()) {
      return -3;
    }
    value = next->second;
    return 0;
  }

  // The number of entries erased (0 or 1); an erase ends a walk.
  size_t Remove(const K& key) {
    CCritSecLock lock(m_lock.Get());
    const auto it = m_map.find(key);
    if (it == m_map.end()) {
      return 0;
    }
    m_map.erase(it);
    m_found = m_map.end();
    m_cursor = m_map.end();
    return 1;
  }

  void Clear() {
    CCritSecLock lock(m_lock.Get());
    m_map.clear();
    m_found = m_map.end();
    m_cursor = m_map.end();
  }

  uint32_t Count() {
    CCritSecLock lock(m_lock.Get());
    return static_cast<uint32_t>(m_map.size());
  }

  // Runs visit(key, value) for every entry in key order, under the lock and
  // without the cursor, so that a search does not disturb a walk; the
  // visitor answers false to stop. Answers whether it was stopped.
  template <class Visitor>
  bool Visit(Visitor visit) {
    CCritSecLock lock(m_lock.Get());
    for (auto& entry : m_map) {
      if (!visit(entry.first, entry.second)) {
        return true;
      }
    }
    return false;
  }

  // The map's lock, for callers that keep the map still across calls.
  void Lock() { m_lock.Lock(); }
  void Unlock() { m_lock.Unlock(); }
  // The map's lock as one of the coordinator's ordered locks (the driver
  // registry; CFastCriticalSection::SetLockOrderName), before it is shared.
  void SetLockOrderName(const char* name) { m_lock.Get()->SetLockOrderName(name); }

 private:
  std::map<K, V> m_map;
  typename std::map<K, V>::iterator m_found;
  typename std::map<K, V>::iterator m_cursor;
  CCritSecHolder m_lock;
};
