// The error object of the 4.3 generation and its standard instance. Part of
// GDIError.h, which includes it for gdistd43.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>

class CCommTask;
class CVD;

// Turns a code into the coordinator's record. The skeleton describes its
// own codes and the adapter's listed ones from its table; every other code
// goes to LookupDIT of the device's error class. The call context, not the
// error object, keeps the result of a call, so one error object serves calls
// on several threads.
class CGDIError {
 public:
  // Room for a formatted parameter text, its end included.
  static constexpr size_t kBufferSize = 2048;

  CGDIError(CVD* owner, char separator);
  virtual ~CGDIError();
  CGDIError(const CGDIError&) = delete;
  CGDIError& operator=(const CGDIError&) = delete;

  virtual int16_t GetErrorLowerBound() = 0;
  virtual int16_t GetErrorUpperBound() = 0;
  // The codes from the warning lower bound to the message upper bound, both
  // included, are warnings and messages; every other non-zero code is an
  // error.
  virtual int16_t GetWarningLowerBound() = 0;
  virtual int16_t GetWarningUpperBound() = 0;
  virtual int16_t GetMessageLowerBound() = 0;
  virtual int16_t GetMessageUpperBound() = 0;
  // Describes a code the table does not hold: fills the record's qualifier,
  // grade and code (when a record is given), sets the text of the current
  // error (SetText) and answers the return value.
  virtual int16_t LookupDIT(int16_t code, CCommTask* task, EXE_ERROR* record) = 0;

  bool IsError(int16_t code);
  // The record's qualifier, grade and code and the text for code; answers
  // the return value. The parameter texts of the record fill the text's
  // placeholders.
  int16_t Describe(int16_t code, CCommTask* task, EXE_ERROR* record, std::string& text);
  // Records code for the call: nothing changes without a record or when the
  // call already holds the code; otherwise record and call context take the
  // description, and a failure (a return value other than 0 and 1) is
  // logged under the device's log identifier and serial number. Answers the
  // code unchanged.
  int16_t Record(int16_t code, CCommTask* task, EXE_ERROR* record, uint32_t logId, const std::string& serial);
  // Formats a parameter text into the buffer (at most kBufferSize - 1
  // characters) and stores it, split at the separator, as the record's text
  // list in adapter memory in place of the previous one. False when the list
  // could not be allocated (the record then has none).
  bool StoreParameters(EXE_ERROR* record, const char* format, va_list args);

  void SetText(const char* text);
  std::string GetText();
  CVD* GetOwner() const { return m_pOwner; }
  char GetSeparator() const { return m_Separator; }

 private:
  CVD* m_pOwner;
  char m_Separator;
  char m_Buffer[kBufferSize];
  std::string m_Text;
  std::recursive_mutex m_Lock;
};

// The driver's standard error object: no codes of its own, so only 0 and
// -32717 pass as no failure, and codes outside the table are described by
// nothing (return value -1).
class CSTDError : public CGDIError {
 public:
  CSTDError() : CGDIError(nullptr, '@') {}
  int16_t GetErrorLowerBound() override { return -32717; }
  int16_t GetErrorUpperBound() override { return -32717; }
  int16_t GetWarningLowerBound() override { return -32717; }
  int16_t GetWarningUpperBound() override { return -32717; }
  int16_t GetMessageLowerBound() override { return -32717; }
  int16_t GetMessageUpperBound() override { return -32717; }
  int16_t LookupDIT(int16_t, CCommTask*, EXE_ERROR*) override { return -1; }
};

// The global standard error object; every object records through it until a
// device's error object is bound.
CSTDError& GetSTDError();
