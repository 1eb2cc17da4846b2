// GDIMACROENGINE: the macro host of a workspace. It parses a macro file
// into a list of macro items through its parser manager, runs the items in
// order and reports the driver the run prepared. It owns the items and the
// parser manager.
#pragma once

#include <cstdint>

#include "EngineTypes.h"
#include "MacroRecords.h"
#include "SharedMemory.h"
#include "Strings/GdiString.h"
#include "TolvGDIRecords.h"

class CParserManager;

class GDIMACROENGINE {
 public:
  // Throws the integer -1003 when the parser manager cannot be made.
  GDIMACROENGINE();
  // Frees every item's record, then the parser manager.
  ~GDIMACROENGINE();
  GDIMACROENGINE(const GDIMACROENGINE&) = delete;
  GDIMACROENGINE& operator=(const GDIMACROENGINE&) = delete;

  // Appends an item the grammar built: 0, or -1003 when the list cannot grow.
  int16_t AddItem(const TMacroItem& item);
  // Removes the item at the index and frees its record by its kind.
  void DeleteItem(uint32_t index);
  // Removes every item (a record the run thread still executes stays
  // with it until the item ends).
  void DeleteItems();
  // Parses the file under the process-wide macro lock into a new item list
  // (the earlier items go; a failed parse leaves none): 0, -1028, -1029.
  // The parser manager's error text is this parse's only.
  int16_t ParseMacroFile(const STRING& fileName, CGDIENGINECALLBACK* callback);
  // Runs the items in order; the first negative result ends the run and is
  // returned (-1003 for an item that cannot be read); 0 when all ran.
  int16_t RunItems(GDIERROR* error, uint32_t timeoutMs);
  // The first driver the run prepared: 0, or -3002 and null.
  int16_t GetPreparedDriver(GDIDRIVER*& driver);

  void SetSkipDriverCalls();
  void SetClearReferences();
  void SetSingleDriverMode();

  // The alignment the macro gives the drivers it creates.
  uint32_t GetMacroAlignment() const { return m_MacroAlignment; }
  void SetMacroAlignment(uint32_t alignment) { m_MacroAlignment = alignment; }

  CParserManager* GetParserManager() const { return m_pParserManager; }
  uint32_t CountItems() { return m_Items.CountElements(); }
  // A copy of the item at the index (the record stays the host's): 0 or -1.
  int ReadItem(uint32_t index, TMacroItem& item) { return m_Items.Read(index, item); }
  uint32_t GetItemCapacity() { return m_Items.GetCapacity(); }

 private:
  SharedMemory<TMacroItem> m_Items;
  CParserManager* m_pParserManager = nullptr;
  uint32_t m_MacroAlignment = 1;
};
