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
  const uint16_t code = order.words.size() >= 2 ? order.words[1] : 0;
  const uint16_t flags = order.words.size() >= 3 ? order.words[2] : 0;
  if (code == ZEB_ORD_SCOPE_LOAD) m_asyncScope = (flags & 0x0001) != 0;
  m_streaming = m_asyncScope && (code == ZEB_ORD_SCOPE_UPDATE || code == ZEB_ORD_SCOPE_CHANGE);
  m_test.ZEbOrderTEST(order.words.data());
  return {Result()};
}

TFollowUpModel CHaldenOrderSim::FollowUps() {
  return [this] { return Next(); };
}

THaldenAnswers CHaldenOrderSim::Next() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_streaming) return {};
  return {Result()};
}

std::vector<uint16_t> CHaldenOrderSim::Result() {
  std::vector<uint16_t> words;
  m_test.answer(words);
  // The device sends no trailer.
  if (words.size() >= 4) words.resize(words.size() - 3);
  return words;
}

void CHaldenOrderSim::SetCableAnswer(const std::vector<uint16_t>& words) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_test.setCableAnswer(words);
}

}  // namespace haldensim
