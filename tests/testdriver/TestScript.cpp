/*
 * Keeps a queue of pushed actions for each key and plays them back as the driver's phases run. Act
 * takes the next action with Next and carries it out in Perform, which answers a code, throws,
 * starts an adapter job, stops a cycle or holds. Queues, counts and trace share one lock, let go
 * before the action is carried out, so that a held phase does not keep the test from pushing or
 * counting.
 */
#include "TestScript.h"

#include <new>
#include <stdexcept>

#include "CTCtrl.h"
#include "CommObj.h"
#include "DCDObject.h"
#include "GDI_API4.h"
#include "PA_API4.h"

// Built before and destroyed after the skeleton's own globals: the
// skeleton's tear-down at unload still runs phases of the test module.
static TestScript g_TestScript __attribute__((init_priority(1000)));

TestScript& TestScript::Get() {
  return g_TestScript;
}

void TestScript::Push(const std::string& key, int32_t action) {
  std::lock_guard<std::mutex> guard(m_Lock);
  m_Actions[key].push_back(action);
}

void TestScript::Clear() {
  std::lock_guard<std::mutex> guard(m_Lock);
  m_Actions.clear();
  m_Calls.clear();
  m_Trace.clear();
  m_bTracing = false;
}

int32_t TestScript::Calls(const std::string& key) {
  std::lock_guard<std::mutex> guard(m_Lock);
  auto it = m_Calls.find(key);
  return it == m_Calls.end() ? 0 : it->second;
}

// Counting and tracing come before the lookup, so a call with nothing queued is still seen. A
// used-up key keeps answering 0, which is done.
int32_t TestScript::Next(const std::string& key) {
  std::lock_guard<std::mutex> guard(m_Lock);
  ++m_Calls[key];
  if (m_bTracing) m_Trace.push_back(key);
  auto it = m_Actions.find(key);
  if (it == m_Actions.end() || it->second.empty()) return 0;
  int32_t action = it->second.front();
  it->second.pop_front();
  return action;
}

void TestScript::StartTrace() {
  std::lock_guard<std::mutex> guard(m_Lock);
  m_Trace.clear();
  m_bTracing = true;
}

std::vector<std::string> TestScript::TakeTrace() {
  std::lock_guard<std::mutex> guard(m_Lock);
  std::vector<std::string> trace;
  trace.swap(m_Trace);
  m_bTracing = false;
  return trace;
}

int32_t TestScript::TakeValue(const std::string& key) {
  std::lock_guard<std::mutex> guard(m_Lock);
  auto it = m_Actions.find(key);
  if (it == m_Actions.end() || it->second.empty()) return 0;
  int32_t value = it->second.front();
  it->second.pop_front();
  return value;
}

void TestScript::Hold() {
  // Both handles are taken before the test is woken, so both must be pushed beforehand; a missing
  // one is read as 0.
  uint32_t entered = static_cast<uint32_t>(TakeValue("hold.entered"));
  uint32_t release = static_cast<uint32_t>(TakeValue("hold.release"));
  GetPA().os_releaseSem(entered, "hold.entered");
  GetPA().os_waitSem(release, PA_WAIT_FOREVER);
}

int16_t TestScript::Act(CDCDObject* object, const std::string& key, CCommTask* task) {
  return Perform(object, Next(key), task);
}

int16_t TestScript::Perform(CDCDObject* object, int32_t action, CCommTask* task) {
  // Held actions lie above every plain one (codes, answers and throws).
  if (action >= kActHold / 2) {
    // The threshold is 32768, half of kActHold, so that a held negative code is still recognised:
    // 65536 - 32741 = 32795 holds, and the subtraction then gives back -32741.
    Hold();
    action -= kActHold;
  }
  switch (action) {
    case kActDone:
      return 0;
    case kActAccepted: {
      // The job goes on in an adapter job of its own, which reports back
      // through the driver's completion routine.
      CCommTaskAsync* job = new CCommTaskAsync(*task);
      job->SetJobOwned(true);
      int16_t r = job->Start(&io_complete, 1, 1);
      if (r != 0) {
        // When Start fails, the copy is deleted here and the phase fails with that code instead of
        // answering 1.
        CCommTask::Delete(job);
        return r;
      }
      return 1;
    }
    case kActContinued:
      return 2;
    case kActThrowBadAlloc:
      throw std::bad_alloc();
    case kActThrowCode:
      // The cast matters: a plain int would pass by a handler that catches int16_t.
      throw static_cast<int16_t>(-32741);
    case kActThrowOther:
      throw std::runtime_error("scripted");
    case kActStopOwnCycle: {
      // An object that is no CCommObject has no cycle to stop and answers done.
      auto* commObject = dynamic_cast<CCommObject*>(object);
      if (!commObject) return 0;
#if GDI_GEN43
      if (task->m_Kind == GDI_InfoReport_Call) return commObject->StopInfoReportTimer(task, nullptr);
      if (task->m_Kind == GDI_Accept_Call) return commObject->StopAcceptTimer(task, nullptr);
#else
      if (task->m_Kind == GDI_InfoReport_Call) return commObject->StopInfoReport(PA_WAIT_FOREVER, true);
      if (task->m_Kind == GDI_Accept_Call) return commObject->StopAccept(PA_WAIT_FOREVER, true);
#endif
      return 0;
    }
    default:
      return static_cast<int16_t>(action);
  }
}
