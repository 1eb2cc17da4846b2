/*
 * Keeps scripted answers by order code and looks them up in a fixed sequence: one-off queue,
 * standing answer, then fallback model. Orders that reach the end without a fallback are kept for
 * Unanswered. One lock guards all of this, so a script can be extended while the device is asking.
 */
#include "HaldenScript.h"

namespace haldensim {

void CHaldenScript::Answer(uint16_t orderCode, THaldenAnswers answers) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_once[orderCode].push_back(std::move(answers));
}

void CHaldenScript::AlwaysAnswer(uint16_t orderCode, THaldenAnswers answers) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_always[orderCode] = std::move(answers);
}

void CHaldenScript::SetFallback(TOrderModel fallback) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_fallback = std::move(fallback);
}

TOrderModel CHaldenScript::Model() {
  return [this](const THaldenBlock& order) { return AnswerTo(order); };
}

std::vector<THaldenBlock> CHaldenScript::Unanswered() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_unanswered;
}

THaldenAnswers CHaldenScript::AnswerTo(const THaldenBlock& order) {
  TOrderModel fallback;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // A block too short to hold a code is looked up under code 0.
    const uint16_t code = order.words.size() > 1 ? order.words[1] : 0;
    auto once = m_once.find(code);
    // A used-up queue stays in the map, so finding the code is not enough.
    if (once != m_once.end() && !once->second.empty()) {
      THaldenAnswers answers = std::move(once->second.front());
      once->second.pop_front();
      return answers;
    }
    auto always = m_always.find(code);
    if (always != m_always.end()) {
      return always->second;
    }
    if (!m_fallback) {
      m_unanswered.push_back(order);
      return {};
    }
    // The fallback is copied here and called after the lock is released, so it may itself use this
    // script.
    fallback = m_fallback;
  }
  return fallback(order);
}

}  // namespace haldensim
