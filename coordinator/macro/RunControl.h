// CMACRORUNCTRL: runs the macro items of a parser manager, one at a time,
// on a thread of its own while the caller waits at most the item time-out.
// Each item kind becomes the engine calls that load drivers, open and close
// connections, make and delete device functions, communication objects and
// operations, read, write, execute, identify and ask the status. It is also
// the engine callback of the drivers a macro loads and hands every callback
// on to the caller's callback (the workspace).
//
// Threads cannot be killed: an item that outlives its time-out runs on. It
// works on the run control's own error record and item copy, never on the
// caller's; the caller's record receives the item's only when the item ends
// within the wait. When the parser manager goes while an item runs, the run
// control and that item's record stay allocated until the run thread is
// done with them, and the run thread then deletes them.
#pragma once

#include <atomic>
#include <cstdint>

#include "EngineCallback.h"
#include "GDIEngine.h"
#include "MacroRecords.h"
#include "OSLib/CritSec.h"
#include "OSLib/Handle.h"
#include "OSLib/Thread.h"
#include "Strings/GdiString.h"
#include "TolvGDIRecords.h"
#include "VDConnection.h"

class CMACRORUNCTRL : public CGDIENGINECALLBACK, public CThread {
 public:
  static constexpr uint32_t kDefaultTimeoutMs = 60000;
  // How long the end of the parser manager waits for an idle run thread.
  static constexpr uint32_t kStopWaitMs = 1000;

  explicit CMACRORUNCTRL(int32_t priority);
  ~CMACRORUNCTRL() override;
  CMACRORUNCTRL(const CMACRORUNCTRL&) = delete;
  CMACRORUNCTRL& operator=(const CMACRORUNCTRL&) = delete;

  // The end of the owner: an idle run thread is stopped (1000 ms, then left
  // with exit code 261) and the object deleted at once; a busy one keeps the
  // object, which its thread deletes after the running item.
  static void Dispose(CMACRORUNCTRL* runControl);

  // Runs the item on the run thread and waits for it: the item's result,
  // -1029 for an item without record, -1004 when it does not end within
  // the time-out or an earlier item still runs.
  int16_t ExecuteMacroItem(TMacroItem* item, GDIERROR* error);
  // Frees an item's record, or, while the run thread still executes that
  // record, leaves it to the run thread.
  void ReleaseRecord(uint32_t kind, void* record);

  void SetTimeout(uint32_t milliseconds) { m_TimeoutMs = milliseconds; }
  uint32_t GetTimeout() const { return m_TimeoutMs; }
  void SetEngineCallback(CGDIENGINECALLBACK* callback) { m_pCallback = callback; }
  CGDIENGINECALLBACK* GetEngineCallback() const { return m_pCallback; }
  // The owner of what the run loads and opens (CReportSinks): the
  // caller's callback (the workspace, which takes the driver over after
  // the run), or the run control itself when there is none.
  CGDIENGINECALLBACK* ReportOwner() {
    CGDIENGINECALLBACK* caller = m_pCallback.load();
    return caller != nullptr ? caller : this;
  }
  // The driver a LOADDRIVER item ran first in single-driver mode.
  GDIDRIVER* GetFirstDriver() const { return m_pFirstDriver; }

  // Run flags, set by the host before a run.
  void SetSkipTeardown() { m_SkipTeardown = 1; }
  void SetForceSynchronous() { m_ForceSynchronous = 1; }
  void SetSingleDriver() { m_SingleDriver = 1; }
  uint8_t GetSkipTeardown() const { return m_SkipTeardown; }
  uint8_t GetForceSynchronous() const { return m_ForceSynchronous; }
  uint8_t GetSingleDriver() const { return m_SingleDriver; }

  // What the last GDIIDENTIFY and GDISTATUS items read.
  const GDIIdentData& GetIdentResult() const { return m_IdentResult; }
  const GDIStatusData& GetStatusResult() const { return m_StatusResult; }
  // Set whenever a callback arrived; reset at the start of each item.
  CFastEvent& CallbackEvent() { return m_CallbackEvent; }

  // Applies a parameter list to a data object: with target null a copy of
  // source is made in the driver (handed out in target) for the connection
  // it will belong to (null: none yet); without source and target nothing
  // is done. 0, -1003, -1016, -1026, -1031 or a code of the member queries.
  static int16_t SetParameters(GDIDRIVER* driver, GDIDATA* source, TMacroParameterList* parameters,
                               GDIDATA*& target, VDCONNECTION* connection = nullptr);

  // CGDIENGINECALLBACK: each hands the call on to the caller's callback.
  int16_t GDIECB_Accept(GDICOMOBJECT* comObject, GDIDATA* data) override;
  int16_t GDIECB_CreateCO(GDICOMOBJECT* comObject, GDIERROR* error) override;
  int16_t GDIECB_InformationReport(GDICOMOBJECT* comObject, GDIDATA* data) override;
  int16_t GDIECB_CompleteCO(GDICOMOBJECT* comObject, GDIERROR* error) override;
  int16_t GDIECB_CompleteOP(GDIOPERATION* operation, GDIERROR* error) override;
  int16_t GDIECB_DeleteCO(GDIINSTANCE* object, GDIERROR* error) override;
  int16_t GDIECB_CreateFO(GDIDEVICEFUNCTION* deviceFunction, GDIERROR* error) override;
  int16_t GDIECB_DeleteFO(GDIINSTANCE* object, GDIERROR* error) override;
  int16_t GDIECB_Exception(GDIINSTANCE* object, int16_t code) override;
  int16_t GDIECB_Initiate(VDCONNECTION* connection, GDIERROR* error) override;
  int16_t GDIECB_Conclude(GDIINSTANCE* object, GDIERROR* error) override;
  int16_t GDIECB_Ident(GDIINSTANCE* object, GDIERROR* error) override;
  int16_t GDIECB_Status(GDIINSTANCE* object, GDIERROR* error) override;
  int16_t GDIECB_Cancel(GDIINSTANCE* object, GDIERROR* error) override;

  // CThread
  uint32_t Run() override;
  bool OnActivate() override;
  bool OnCancel() override;

 private:
  // Sets the callback event after a callback went on.
  int16_t Forwarded();
  // The item on the run thread: the result by its kind.
  int16_t RunItem(const TMacroItem& item, GDIERROR* error);
  int16_t RunInitiate(TMacroRecord1* record, GDIERROR* error);
  int16_t RunLoad(uint32_t kind, TMacroRecord15* record, GDIERROR* error);
  int16_t RunMember(uint32_t kind, void* record, GDIERROR* error);
  int16_t RunExecute(TMacroRecord8* record, GDIERROR* error);
  int16_t RunWrite(TMacroRecord8* record, GDIERROR* error);
  // The transition id at the start of a transition operation's input
  // becomes the handle of the connection with that macro id.
  int16_t SubstituteTransitionId(GDIDRIVER* driver, GDIDATA* input);

  // The time-out, the callback and the flags are written by the host and
  // read by a run thread that may still run a late item.
  std::atomic<uint32_t> m_TimeoutMs{kDefaultTimeoutMs};
  // The running item (a copy of the caller's) and its result.
  TMacroItem m_Item;
  std::atomic<CGDIENGINECALLBACK*> m_pCallback{nullptr};
  int16_t m_Result = 0;
  // The run thread's own record; copied to the caller's when in time.
  GDIERROR m_Error{};
  GDIENGINE m_Engine;
  GDIIdentData m_IdentResult;
  GDIStatusData m_StatusResult;
  STRING m_Empty;
  std::atomic<uint8_t> m_SkipTeardown{0};
  std::atomic<uint8_t> m_ForceSynchronous{0};
  std::atomic<uint8_t> m_SingleDriver{0};
  std::atomic<GDIDRIVER*> m_pFirstDriver{nullptr};
  // Serialises item execution.
  CFastCriticalSection m_Lock;
  CFastEvent m_StartEvent;
  CFastEvent m_BusyEvent;
  CFastEvent m_CallbackEvent;
  CFastEvent m_DoneEvent;
  // Guards the hand-over below between the owner and the run thread.
  CFastCriticalSection m_StateLock;
  // An item is handed over (until it ends or is withdrawn unbegun).
  bool m_Busy = false;
  // The run thread executes it.
  bool m_Running = false;
  // The owner went while the item ran: the run thread deletes the object.
  bool m_Orphaned = false;
  // The running item's record, released by the host meanwhile: the run
  // thread frees it when the item ends.
  bool m_FreeRecord = false;
  uint32_t m_FreeKind = 0;
  // Set when the owner goes: a running sleep ends.
  CFastEvent m_WakeEvent;
};
