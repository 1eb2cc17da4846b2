/*
 * Runs each order block through the driver's test model, sends its answer on without the trailer,
 * and keeps a copy of the scope load order. From that copy's mode, value count and divider it then
 * works out how often a running measurement sends another frame. For one order, Answer has to run
 * before StreamPeriod, which reads the load order as Answer left it. One lock guards both the copy
 * and the test model.
 */
#include "HaldenOrderSim.h"

#include <algorithm>
#include <cmath>

#include "Wexfort4_4.h"
#include "zeb_def.h"

namespace haldensim {

namespace {

// Words of the scope load order.
constexpr size_t kLoadWords = 52;
constexpr size_t kModeWord = 2;
constexpr size_t kValuesWord = 43;
constexpr size_t kDividerWord = 47;
constexpr uint16_t kAsynchronous = 0x0001;
// Bit 15 of an answer's first status word: the order is completed.
constexpr uint16_t kCompleted = 0x8000;

uint16_t Word(const std::vector<uint16_t>& words, size_t i) { return i < words.size() ? words[i] : 0; }

}  // namespace

// A frame without buffering takes its time on the adapter's clock.
CHaldenOrderSim::CHaldenOrderSim() : m_test([](uint32_t ms) { os_delay(ms); }) {}

TOrderModel CHaldenOrderSim::Model() {
  return [this](const THaldenBlock& order) { return Answer(order); };
}

THaldenAnswers CHaldenOrderSim::Answer(const THaldenBlock& order) {
  if (order.words.empty()) return {};
  std::lock_guard<std::mutex> guard(m_lock);
  const uint16_t code = Word(order.words, 1);
  if (code == ZEB_ORD_SCOPE_LOAD) {
    m_scopeLoad = order.words;
    // Padding or cutting to 52 words lets StreamPeriod index words 2, 43 and 47 without a bounds
    // check.
    m_scopeLoad.resize(kLoadWords, 0);
  } else if (code == ZEB_ORD_SCOPE_CHANGE && !m_scopeLoad.empty()) {
    // A change order overwrites only as many words as it brings; those behind its end keep their
    // loaded values.
    std::copy(order.words.begin() + 2, order.words.begin() + std::min(order.words.size(), kLoadWords),
              m_scopeLoad.begin() + 2);
  } else if (code == ZEB_ORD_SCOPE_RESET) {
    m_scopeLoad.clear();
  }
  m_test.ZEbOrderTEST(order.words.data());
  std::vector<uint16_t> words;
  m_test.answer(words);
  // The device sends no trailer.
  if (words.size() >= 4) words.resize(words.size() - 3);
  return {words};
}

TStreamModel CHaldenOrderSim::StreamModel() {
  return [this](const THaldenBlock& order, const THaldenAnswers& answers) { return StreamPeriod(order, answers); };
}

uint32_t CHaldenOrderSim::StreamPeriod(const THaldenBlock& order, const THaldenAnswers& answers) {
  const uint16_t code = Word(order.words, 1);
  if ((code != ZEB_ORD_SCOPE_UPDATE && code != ZEB_ORD_SCOPE_CHANGE) || answers.empty()) return 0;
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_scopeLoad.empty()) return 0;
  const std::vector<uint16_t>& answer = answers.front();
  const bool busy = Word(answer, 0) == 0;
  const bool asynchronous = (m_scopeLoad[kModeWord] & kAsynchronous) != 0;
  // An asynchronous scope streams until an answer is marked completed; otherwise only a busy
  // answer, with word 0 equal to 0, asks for another.
  if (asynchronous ? (Word(answer, 1) & kCompleted) != 0 : !busy) return 0;
  // One frame takes nVal samples at the sample rate.
  const double rate = CZEbTEST::sampleRate(m_scopeLoad[kDividerWord]);
  // For example, 100 values at a rate of 1000 take 100 ms. The lower bound of 1 keeps a fast scope
  // from yielding 0, which means no stream.
  const double ms = std::ceil(1000.0 * std::max<uint16_t>(m_scopeLoad[kValuesWord], 1) / rate);
  return static_cast<uint32_t>(std::clamp(ms, 1.0, 3600000.0));
}

void CHaldenOrderSim::SetCableAnswer(const std::vector<uint16_t>& words) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_test.setCableAnswer(words);
}

}  // namespace haldensim
