// CEXCEPTIONTHREAD: the one thread per loaded driver that hands the reports
// of its exception queue, in arrival order, to the GDIECB_Exception of the
// owner each report is for (CReportSinks), so that the owner learns of a
// crash inside the driver on a thread of its own, outside every engine
// lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "EngineTypes.h"
#include "FIFO.h"
#include "OSLib/Thread.h"
#include "ReportSinks.h"

class CEXCEPTIONTHREAD : public CThread {
 public:
  // The sinks outlive the thread. A report whose owner has left, or that
  // finds nobody, is dropped.
  CEXCEPTIONTHREAD(int32_t priority, FIFO<TException>* exceptions, CReportSinks* sinks);
  ~CEXCEPTIONTHREAD() override;

  uint32_t Run() override;

  // True once the thread was asked to stop: it delivers no further report.
  bool IsStopRequested() { return StopEvent().Wait(0); }

 private:
  std::atomic<FIFO<TException>*> m_pExceptions;
  std::atomic<CReportSinks*> m_pSinks;
};
