// The members of an owner (a connection's device functions, a function's
// communication objects) whose creation the driver took on (answered 1, or
// a transition deferred it) and has not completed yet. They are not in the
// owner's maps yet, where walks and lookups find them, but they are the
// owner's all the same: the owner's destructor closes the set and deletes
// what it holds, and a registration that comes afterwards (the creation's
// completion) is refused, so that nothing is added to an owner that goes.
// The owner takes the lock of the map it registers into around Register,
// Remove and Close, so that a registration, a deletion of a pending member
// and the destructor's walk of that map never cross
// (docs/object-lifetimes.md).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "COErr.h"
#include "GDIInstance.h"

template <class T>
class CPendingCreations {
 public:
  // The member's creation on the driver, create(): pending from before the
  // call (its completion may come before the call returns) to the end of
  // a call the driver answered other than 1 (taken on).
  template <class F>
  int16_t Create(T* member, F&& create) {
    Enter(member);
    return Run(member, create);
  }
  // Create in two steps, for an owner that checks the member's instance
  // name and enters it in one step under the lock of its map: a name
  // checked free is taken from then on.
  void Enter(T* member) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_members.push_back(member);
  }
  template <class F>
  int16_t Run(T* member, F&& create) {
    const int16_t code = create();
    if (code != COERR_ASYNC_OK) {
      std::lock_guard<std::mutex> guard(m_lock);
      Erase(member);
    }
    return code;
  }
  // Before a member is registered with its owner: out of the set; false
  // once the owner has closed it (the member then goes with the owner).
  bool Register(T* member) {
    std::lock_guard<std::mutex> guard(m_lock);
    Erase(member);
    return !m_closed;
  }
  // A pending member's own deletion: out of the set before it goes.
  void Remove(T* member) {
    std::lock_guard<std::mutex> guard(m_lock);
    Erase(member);
  }
  // Whether match(member) holds for a pending member; the set keeps each
  // member alive while it is looked at (it leaves the set before it goes).
  template <class F>
  bool Any(F&& match) {
    std::lock_guard<std::mutex> guard(m_lock);
    return std::any_of(m_members.begin(), m_members.end(), match);
  }
  size_t Count() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_members.size();
  }
  bool Contains(T* member) {
    std::lock_guard<std::mutex> guard(m_lock);
    return std::find(m_members.begin(), m_members.end(), member) != m_members.end();
  }
  // The pending members, each held (GDIINSTANCE::Hold) for the caller.
  std::vector<THeld<T>> HoldAll() {
    std::vector<THeld<T>> held;
    std::lock_guard<std::mutex> guard(m_lock);
    held.reserve(m_members.size());
    for (T* member : m_members) {
      member->Hold();
      held.emplace_back(member);
    }
    return held;
  }
  // The owner's destructor: no registration from now on; the pending
  // members are the caller's to delete.
  std::vector<T*> Close() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_closed = true;
    std::vector<T*> taken;
    taken.swap(m_members);
    return taken;
  }

 private:
  void Erase(T* member) {
    m_members.erase(std::remove(m_members.begin(), m_members.end(), member), m_members.end());
  }

  std::mutex m_lock;
  std::vector<T*> m_members;
  bool m_closed = false;
};
