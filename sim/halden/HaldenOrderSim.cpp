#include "HaldenOrderSim.h"

#include "Wexfort4_4.h"

namespace haldensim {

// A frame without buffering takes its time on the adapter's clock.
CHaldenOrderSim::CHaldenOrderSim() : m_test([](uint32_t ms) { os_delay(ms); }) {}

TOrderModel CHaldenOrderSim::Model() {
  return [this](const THaldenBlock& order) { return Answer(order); };
}

THaldenAnswers CHaldenOrderSim::Answer(const THaldenBlock& order) {
  if (order.words.empty()) return {};
  std::lock_guard<std::mutex> guard(m_lock);
  m_test.ZEbOrderTEST(order.words.data());
  std::vector<uint16_t> words;
  m_test.answer(words);
  // The device sends no trailer.
  if (words.size() >= 4) words.resize(words.size() - 3);
  return {words};
}

void CHaldenOrderSim::SetCableAnswer(const std::vector<uint16_t>& words) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_test.setCableAnswer(words);
}

}  // namespace haldensim
