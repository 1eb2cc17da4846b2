// Lookups and walks over the lists and tables of the DCD object model.
//
// The First/Next walks: First sets the list's cursor to its first object. Next without a previous
// object moves the cursor on and answers the new one; with a previous object
// it answers the one after that object and leaves the cursor alone. Without
// a First call there is no cursor, and Next finds nothing.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "DCD_ParserClasses_src/Declarations.h"

namespace DCDParser {

namespace ObjectCursor {

template <class T>
T* Pointer(T* item) {
  return item;
}
template <class T>
T* Pointer(const CRefPtr<T>& item) {
  return item.Get();
}
template <class T>
T* Pointer(const std::unique_ptr<T>& item) {
  return item.get();
}

// Objects of a list are told apart by their names unless the list says
// otherwise.
struct SameName {
  template <class T>
  bool operator()(const T& entry, const T& previous) const {
    return entry.GetName() == previous.GetName();
  }
};

}  // namespace ObjectCursor

// Lists in declaration order (vectors of objects or of counted references).
template <class T, class TList>
T* CursorFirst(const TList& list, T*& cursor) {
  if (list.empty()) return nullptr;
  cursor = ObjectCursor::Pointer(list.front());
  return cursor;
}

template <class T, class TList, class TSame = ObjectCursor::SameName>
T* CursorNext(const TList& list, T*& cursor, const T* previous, TSame same = TSame()) {
  if (cursor == nullptr) return nullptr;
  const bool moveCursor = (previous == nullptr);
  if (moveCursor) previous = cursor;
  for (size_t i = 0; i < list.size(); ++i) {
    if (same(*ObjectCursor::Pointer(list[i]), *previous)) {
      if (i + 1 >= list.size()) return nullptr;
      T* next = ObjectCursor::Pointer(list[i + 1]);
      if (moveCursor) cursor = next;
      return next;
    }
  }
  return nullptr;
}

// Tables keyed by function ID, walked in ID order.
template <class T, class TTable>
T* CursorFirstByID(const TTable& table, T*& cursor) {
  if (table.empty()) return nullptr;
  cursor = table.begin()->second.Get();
  return cursor;
}

template <class T, class TTable>
T* CursorNextByID(const TTable& table, T*& cursor, const T* previous) {
  if (cursor == nullptr) return nullptr;
  const bool moveCursor = (previous == nullptr);
  if (moveCursor) previous = cursor;
  auto it = table.find(previous->GetID());
  if (it == table.end() || ++it == table.end()) return nullptr;
  if (moveCursor) cursor = it->second.Get();
  return it->second.Get();
}

// The object of that name in a list, or null.
template <class TList>
auto FindByName(const TList& list, const std::string& name) -> decltype(ObjectCursor::Pointer(list.front())) {
  for (const auto& entry : list) {
    if (entry->GetName() == name) return ObjectCursor::Pointer(entry);
  }
  return nullptr;
}

// The object stored under the key in a table, or null.
template <class TTable, class TKey>
auto FindIn(const TTable& table, const TKey& key) -> decltype(ObjectCursor::Pointer(table.begin()->second)) {
  const auto it = table.find(key);
  return it != table.end() ? ObjectCursor::Pointer(it->second) : nullptr;
}

// Every object of the tables, table after table and each in its order,
// takes the step; the first refusal ends the walk with false.
template <class TStep, class... TTables>
bool EveryObjectTakes(TStep step, const TTables&... tables) {
  const auto everyOf = [&step](const auto& table) {
    for (const auto& [key, object] : table) {
      if (!step(*object)) return false;
    }
    return true;
  };
  return (everyOf(tables) && ...);
}

}  // namespace DCDParser
