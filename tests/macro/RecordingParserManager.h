// A parser manager that records every reduction of the macro grammar with
// its rule number and its values (texts as written, numbers in decimal,
// the results of earlier reductions as "@"), and may refuse one rule.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "ParserManager.h"

// Keeps one record per Reduce call, in call order, so that a test can compare rule numbers and
// values afterwards. Reduce turns the values into text as the shape string directs, puts its own
// address into the result and appends the record; Rules and Find read that list, and Find returns
// the first match, or null when the rule was not reduced.
struct TReduction {
  int32_t rule = 0;
  std::vector<std::string> values;
};

class CRecordingParserManager : public CParserManager {
 public:
  int16_t Reduce(int32_t rule, const char* shape, TMacroSemantic* values, TMacroSemantic& result) override {
    TReduction reduction;
    reduction.rule = rule;
    for (size_t i = 0; shape[i] != '\0'; ++i) {
      char number[64];
      switch (shape[i]) {
        case 't':
          reduction.values.emplace_back(values[i].text);
          break;
        case 'd':
          std::snprintf(number, sizeof number, "%d", values[i].dez);
          reduction.values.emplace_back(number);
          break;
        case 'u':
          std::snprintf(number, sizeof number, "%u", values[i].udez);
          reduction.values.emplace_back(number);
          break;
        case 'f':
          std::snprintf(number, sizeof number, "%g", values[i].real);
          reduction.values.emplace_back(number);
          break;
        default:
          // Reduce stores this in each result, so a value made by an earlier reduction compares
          // equal here; a different object pointer is written as "?".
          reduction.values.emplace_back(values[i].object == this ? "@" : "?");
          break;
      }
    }
    m_Reductions.push_back(reduction);
    result.object = this;
    // A refused reduction has already been recorded when -1 goes back. The initial -1 in
    // m_RefusedRule refuses no rule numbered 0 or above.
    return rule == m_RefusedRule ? int16_t{-1} : int16_t{0};
  }

  const std::vector<TReduction>& Reductions() const { return m_Reductions; }
  std::vector<int32_t> Rules() const {
    std::vector<int32_t> rules;
    for (const TReduction& r : m_Reductions) {
      rules.push_back(r.rule);
    }
    return rules;
  }
  const TReduction* Find(int32_t rule) const {
    for (const TReduction& r : m_Reductions) {
      if (r.rule == rule) {
        return &r;
      }
    }
    return nullptr;
  }
  void Clear() { m_Reductions.clear(); }
  void Refuse(int32_t rule) { m_RefusedRule = rule; }

 private:
  std::vector<TReduction> m_Reductions;
  int32_t m_RefusedRule = -1;
};
