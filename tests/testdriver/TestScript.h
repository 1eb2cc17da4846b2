// Scripted answers of the test driver's phases and hooks, and counts of
// their calls. Keys are "<member>.<phase>", for example "value.ReadRun".
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class CCommTask;
class CDCDObject;

// Scripted actions besides 0 (done) and negative codes (failing).
enum TestAction : int32_t {
  kActDone = 0,
  kActAccepted = 1,   // hands the job to an adapter job that completes it
  kActContinued = 2,  // continues the job on a timer
  kActThrowBadAlloc = 1000,
  kActThrowCode = 1001,  // throws the 16-bit code -32741
  kActThrowOther = 1002,
  // Stops the cycle whose tick runs the phase and deletes its task, from
  // inside that tick, as a driver ending its own report does.
  kActStopOwnCycle = 1003,
  // Holds the phase until the test lets it go (TestScript::Hold), then acts
  // as the action added to it: kActHold + kActContinued holds and then
  // continues the job, kActHold + a code holds and then fails with it.
  kActHold = 0x10000,
  // 4.3 module: the step runs an asynchronous read, write or execute on the
  // device's connection (its completion runs the step again, which collects
  // the result).
  kActConnectionRead = 1004,
  kActConnectionWrite = 1005,
  kActConnectionExecute = 1006,
};

// The record of the "script" attribute: a write appends actions for a key,
// a read answers how often the key's phase ran.
struct TestScriptRecord {
  char key[40];
  int32_t count;
  int32_t actions[8];
  int32_t calls;
};

class TestScript {
 public:
  static TestScript& Get();
  void Push(const std::string& key, int32_t action);
  void Clear();
  int32_t Calls(const std::string& key);
  // Counts a call of the key and answers its next action (0 when none is left).
  int32_t Next(const std::string& key);
  // Records the keys called from now on, in order, until TakeTrace hands
  // them out.
  void StartTrace();
  std::vector<std::string> TakeTrace();
  // Runs the next action of the key for a phase of an object: the answer
  // the phase gives.
  int16_t Act(CDCDObject* object, const std::string& key, CCommTask* task);
  // What a held phase does: it releases the adapter semaphore whose handle
  // is the next value of the key "hold.entered" and waits for the one whose
  // handle is the next value of "hold.release". Adapter semaphores, so that
  // a test reaches them also in a driver library it loaded.
  void Hold();
  // Runs an action taken with Next.
  int16_t Perform(CDCDObject* object, int32_t action, CCommTask* task);

 private:
  // The next value of a key, neither counted nor traced.
  int32_t TakeValue(const std::string& key);

  std::mutex m_Lock;
  std::map<std::string, std::deque<int32_t>> m_Actions;
  std::map<std::string, int32_t> m_Calls;
  std::vector<std::string> m_Trace;
  bool m_bTracing = false;
};
