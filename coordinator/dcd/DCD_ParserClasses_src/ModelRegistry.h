// A registry of the live objects of one kind in a model, which each object
// joins and leaves itself. The object carries its own links, so joining
// takes no memory and leaving no search: a model registers tens of
// thousands of types and values, and a tree of pointers cost a node each
// and a search for every one that went.
#pragma once

namespace DCDParser {

template <class T>
struct CRegistryLinks {
  CRegistryLinks() = default;
  // A copy of an object joins no registry by being made.
  CRegistryLinks(const CRegistryLinks&) {}
  CRegistryLinks& operator=(const CRegistryLinks&) { return *this; }

  T* m_poPrevious = nullptr;
  T* m_poNext = nullptr;
};

// Links is the member of T that holds its links; an object is in at most
// one registry of a kind.
template <class T, CRegistryLinks<T> T::*Links>
class CModelRegistry {
 public:
  CModelRegistry() = default;
  CModelRegistry(const CModelRegistry&) = delete;
  CModelRegistry& operator=(const CModelRegistry&) = delete;

  bool Contains(const T* object) const {
    return (object->*Links).m_poPrevious != nullptr || m_poFirst == object;
  }
  // Joining twice changes nothing.
  void Insert(T* object) {
    if (Contains(object)) return;
    CRegistryLinks<T>& links = object->*Links;
    links.m_poNext = m_poFirst;
    if (m_poFirst != nullptr) (m_poFirst->*Links).m_poPrevious = object;
    m_poFirst = object;
  }
  // An object that is not in the registry changes nothing.
  void Erase(T* object) {
    if (!Contains(object)) return;
    CRegistryLinks<T>& links = object->*Links;
    if (links.m_poPrevious != nullptr) {
      (links.m_poPrevious->*Links).m_poNext = links.m_poNext;
    } else {
      m_poFirst = links.m_poNext;
    }
    if (links.m_poNext != nullptr) (links.m_poNext->*Links).m_poPrevious = links.m_poPrevious;
    links.m_poPrevious = nullptr;
    links.m_poNext = nullptr;
  }
  template <class TOutput>
  void CopyTo(TOutput& output) const {
    for (T* object = m_poFirst; object != nullptr; object = (object->*Links).m_poNext) output.insert(object);
  }

 private:
  T* m_poFirst = nullptr;
};

}  // namespace DCDParser
