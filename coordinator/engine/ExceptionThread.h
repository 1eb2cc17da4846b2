// CEXCEPTIONTHREAD: the one thread per loaded driver that hands the reports
// of its exception queue, in arrival order, to the owner's GDIECB_Exception,
// so that the owner learns of a crash inside the driver on a thread of its
// own, outside every engine lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "EngineTypes.h"
#include "FIFO.h"
#include "OSLib/Thread.h"

class CEXCEPTIONTHREAD : public CThread {
 public:
  CEXCEPTIONTHREAD(int32_t priority, FIFO<TException>* exceptions, CGDIENGINECALLBACK* owner);
  ~CEXCEPTIONTHREAD() override;

  uint32_t Run() override;

  // Replaced when the driver gets its owner, cleared when it unloads;
  // reports that find no owner are dropped.
  void SetEngineCallback(CGDIENGINECALLBACK* owner) { m_pOwner.store(owner, std::memory_order_release); }
  // True once the thread was asked to stop: it delivers no further report.
  bool IsStopRequested() { return StopEvent().Wait(0); }

 private:
  std::atomic<FIFO<TException>*> m_pExceptions;
  std::atomic<CGDIENGINECALLBACK*> m_pOwner;
};
