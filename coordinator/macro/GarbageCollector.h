// CGarbageCollector: the texts that the macro scanner allocates for the
// semantic values of one parse, freed together when the parse ends.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "SharedMemory.h"

class CGarbageCollector {
 public:
  CGarbageCollector() : m_Texts(100, 100) {}

  // Frees every text held (they come from the C heap); the list keeps its
  // storage for the next parse.
  virtual void Collect() {
    m_Texts.LockMemory();
    const uint32_t count = m_Texts.CountElements();
    for (uint32_t i = 0; i < count; ++i) {
      char* text = nullptr;
      if (m_Texts.Read(i, text) == 0) {
        std::free(text);
      }
    }
    m_Texts.DeleteAll();
    m_Texts.UnLockMemory();
  }

  // Keeps a text for the next Collect; -1 when the list cannot grow.
  int Add(char* text) { return m_Texts.Add(text); }
  uint32_t Count() { return m_Texts.CountElements(); }

 private:
  SharedMemory<char*> m_Texts;
};
