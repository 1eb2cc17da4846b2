// A per-test script of order answers for the simulated Halden device: by
// order code (word 1 of the order), one-off answers first, in the order
// they were given, then the standing answer. An order without either goes
// to the fallback model, or is taken and not answered without one.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "HaldenSimDevice.h"

namespace haldensim {

class CHaldenScript {
 public:
  void Answer(uint16_t orderCode, THaldenAnswers answers);
  void AlwaysAnswer(uint16_t orderCode, THaldenAnswers answers);
  // What answers the orders the script has no answer for.
  void SetFallback(TOrderModel fallback);

  // The order model for CHaldenSimDevice::SetOrderModel; it refers to this
  // script, which must outlive the device's use of it.
  TOrderModel Model();

  // The orders that found no answer.
  std::vector<THaldenBlock> Unanswered() const;

 private:
  THaldenAnswers AnswerTo(const THaldenBlock& order);

  mutable std::mutex m_lock;
  std::map<uint16_t, std::deque<THaldenAnswers>> m_once;
  std::map<uint16_t, THaldenAnswers> m_always;
  std::vector<THaldenBlock> m_unanswered;
  TOrderModel m_fallback;
};

}  // namespace haldensim
