#include "ExceptionThread.h"

#include "EngineCallback.h"

CEXCEPTIONTHREAD::CEXCEPTIONTHREAD(int32_t priority, FIFO<TException>* exceptions, CGDIENGINECALLBACK* owner)
    : CThread("EXCEPTIONTHREAD", priority), m_pExceptions(exceptions), m_pOwner(owner) {}

CEXCEPTIONTHREAD::~CEXCEPTIONTHREAD() {
  // The body reads both pointers: it ends before they are cleared.
  StopAndWait(60000, nullptr, THREAD_EXIT_DESTROYED);
  m_pOwner.store(nullptr);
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
    CGDIENGINECALLBACK* owner = m_pOwner.load(std::memory_order_acquire);
    if (owner != nullptr) {
      owner->GDIECB_Exception(static_cast<GDIINSTANCE*>(report.object), static_cast<int16_t>(report.value));
    }
  }
  return 0;
}
