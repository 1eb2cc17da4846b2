// A small harness that loads a driver library as the coordinator does
// (dlopen with RTLD_NOW | RTLD_LOCAL), finds its fourteen entry points,
// attaches recording callbacks and calls the entry points.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "GdiDriverInterface.h"

class CDriverHarness {
 public:
  struct Completion {
    uint32_t jobCO;
    int16_t qual, grade, code;
  };

  CDriverHarness() = default;
  ~CDriverHarness();
  CDriverHarness(const CDriverHarness&) = delete;
  CDriverHarness& operator=(const CDriverHarness&) = delete;

  // Loads the library and resolves the entry points; false with an error text.
  bool Load(const std::string& path);
  void Unload();
  bool IsLoaded() const { return m_Handle != nullptr; }
  const std::string& Error() const { return m_Error; }
  void* Handle() const { return m_Handle; }

  // GDI_Attach with this harness's recording callbacks.
  int16_t Attach();

  PFN_GDI_Abort Abort = nullptr;
  PFN_GDI_Attach AttachFn = nullptr;
  PFN_GDI_Cancel Cancel = nullptr;
  PFN_GDI_Conclude Conclude = nullptr;
  PFN_GDI_CreateCommObject CreateCommObject = nullptr;
  PFN_GDI_CreateFuncObject CreateFuncObject = nullptr;
  PFN_GDI_DeleteCommObject DeleteCommObject = nullptr;
  PFN_GDI_DeleteFuncObject DeleteFuncObject = nullptr;
  PFN_GDI_Execute Execute = nullptr;
  PFN_GDI_Identify Identify = nullptr;
  PFN_GDI_Initiate Initiate = nullptr;
  PFN_GDI_Read Read = nullptr;
  PFN_GDI_Status Status = nullptr;
  PFN_GDI_Write Write = nullptr;

  // What the driver reported through the callbacks.
  std::vector<Completion> Completions();
  int Accepts();
  int Reports();
  bool WaitForCompletions(size_t count, int timeoutMs = 20000);
  bool WaitForAccepts(int count, int timeoutMs = 20000);
  bool WaitForReports(int count, int timeoutMs = 20000);

  // The names of the entry points, in export order.
  static const char* const kEntryPoints[14];

 private:
  // Applies a change to the harness of the slot under its lock and wakes
  // the waiters; -1 for a slot without harness.
  template <class Change>
  static int16_t Record(int slot, Change change);
  template <class Pred>
  bool WaitFor(int timeoutMs, Pred pred);
  static int16_t OnComplete(int slot, uint32_t jobCO, EXE_ERROR* record);
  static int16_t OnAccept(int slot, uint32_t globObjId, void* data);
  static int16_t OnReport(int slot, uint32_t globObjId, void* data);
  template <int N>
  friend struct HarnessSlot;

  void* m_Handle = nullptr;
  std::string m_Error;
  int m_Slot = -1;
  std::mutex m_Lock;
  std::condition_variable m_Changed;
  std::vector<Completion> m_Completions;
  int m_Accepts = 0;
  int m_Reports = 0;
};

// Names of the dynamic symbols a shared library defines (its exports).
std::vector<std::string> ExportedSymbols(const std::string& path);
