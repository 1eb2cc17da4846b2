// Driver result codes with their classification and texts, and the error
// object that turns a code into the coordinator's EXE_ERROR record.
#pragma once

#include <cstdint>
#include <string>

#include "GDIMutex.h"
#include "GDITypes.h"

class CCommTask;

// One entry of the code table.
struct GDIErrorEntry {
  int16_t value;
  int16_t qual;
  int16_t grade;
  int16_t code;
  int16_t returnValue;
  const char* name;
  const char* text;
};

// The table entry that describes a skeleton code or a listed adapter code;
// null for any other code.
const GDIErrorEntry* FindGDIErrorEntry(int16_t code);

// Record helpers: clear a record (its text list freed through the adapter)
// and the size in bytes of its text list.
int16_t ResetGDIError(EXE_ERROR* record);
int32_t GetGDIErrorTextSize(const EXE_ERROR* record);
// Replaces each "<placeholder>n<placeholder>" of text (n from 1) by the n-th
// string of a text list of length bytes; unmatched numbers stay.
void FillPlaceholders(std::string& text, char placeholder, const char* list, int32_t length);

#if GDI_GEN43
#include "GDIError4_3.h"
#else

class CGDIError {
 public:
  // A call context's own error object (ownedByTask) is only ever its
  // task's: its end looks for no task that still records on it.
  explicit CGDIError(char placeholder, bool ownedByTask = false);
  virtual ~CGDIError();
  CGDIError(const CGDIError&) = delete;
  CGDIError& operator=(const CGDIError&) = delete;

  // Markers of the device's own codes, warnings and informations.
  virtual int16_t FirstOwnCode() = 0;
  virtual int16_t LastOwnCode() = 0;
  virtual int16_t WarningStart() = 0;
  virtual int16_t WarningEnd() = 0;
  virtual int16_t InfoStart() = 0;
  virtual int16_t InfoEnd() = 0;
  // Describes a code the table does not hold; returns its return value.
  virtual int16_t LookupDIT(int16_t code, CCommTask* task, EXE_ERROR* record) = 0;

  void SetText(const char* text);
  void SetName(const char* name);
  std::string GetText();
  std::string GetName();
  int16_t GetCode();
  int16_t GetReturnCode();
  int16_t CopyTo(EXE_ERROR* record);
  int16_t Assign(CGDIError& other);

  bool IsError(int16_t code);
  bool IsWarning(int16_t code);
  bool IsInfo(int16_t code);

  bool StoreTextList(const EXE_ERROR* record, int32_t length);
  bool StoreResult(int16_t code, int16_t returnValue, const EXE_ERROR* record, int32_t length);
  int16_t DescribeCode(int16_t code, CCommTask* task, EXE_ERROR* record, int32_t length, bool store);
  int16_t SetError(int16_t code, CCommTask* task, EXE_ERROR* record, int32_t length);

  char GetPlaceholder() const { return m_Placeholder; }

 private:
  int16_t OutsideBand(int16_t code);

  std::string m_Text;
  std::string m_Name;
  EXE_ERROR m_Stored{};
  int32_t m_nTextLen = 0;
  int16_t m_ReturnCode = 0;
  int16_t m_Code = 0;
  char m_Placeholder;
  bool m_bOwnedByTask;
  // Every call context has an error object of its own, and only the
  // driver's threads take its lock: an in-process one, so that a call makes
  // no adapter object for it.
  CGDILocalMutex m_Mutex;
};

// The skeleton's error class for devices without own DIT codes: every code
// the table does not know is "ERROR_NOT_DEFINED" (Qual 4, return value -1).
class CDITError : public CGDIError {
 public:
  explicit CDITError(char placeholder = GDI_PLACEHOLDER, bool ownedByTask = false)
      : CGDIError(placeholder, ownedByTask) {}
  int16_t FirstOwnCode() override { return -32715; }
  int16_t LastOwnCode() override { return -32714; }
  int16_t WarningStart() override { return -32714; }
  int16_t WarningEnd() override { return -32713; }
  int16_t InfoStart() override { return -32713; }
  int16_t InfoEnd() override { return -32712; }
  int16_t LookupDIT(int16_t code, CCommTask* task, EXE_ERROR* record) override;
};

#endif  // GDI_GEN43
