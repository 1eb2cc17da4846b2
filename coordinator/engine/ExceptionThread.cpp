#include "ExceptionThread.h"

#include "EngineCallback.h"

CEXCEPTIONTHREAD::CEXCEPTIONTHREAD(int32_t priority, FIFO<TException>* exceptions, CReportSinks* sinks)
    : CThread("EXCEPTIONTHREAD", priority), m_pExceptions(exceptions), m_pSinks(sinks) {}

CEXCEPTIONTHREAD::~CEXCEPTIONTHREAD() {
  // The body reads both pointers: it ends before they are cleared.
  StopAndWait(60000, nullptr, THREAD_EXIT_DESTROYED);
  m_pSinks.store(nullptr);
  m_pExceptions.store(nullptr);
}

uint32_t CEXCEPTIONTHREAD::Run() {
  FIFO<TException>* exceptions = m_pExceptions.load();
  if (exceptions == nullptr) {
    return 0;
  }
  // The queue's event stays set while entries remain, so every report is
  // delivered before the next wait blocks.
  while (!WaitForEventOrStop(exceptions->GetEvent(), INFINITE_WAIT)) {
    TException report{};
    if (exceptions->Pop(report) != 0) {
      continue;
    }
    CReportSinks* sinks = m_pSinks.load(std::memory_order_acquire);
    if (sinks == nullptr) {
      continue;
    }
    const CReportSinks::CDelivery delivery = sinks->Deliver(report.owner);
    if (delivery) {
      delivery.Receiver()->GDIECB_Exception(static_cast<GDIINSTANCE*>(report.object),
                                            static_cast<int16_t>(report.value));
    }
  }
  return 0;
}
