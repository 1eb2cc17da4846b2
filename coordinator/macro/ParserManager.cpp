// The parser manager as far as a parse needs it; its run control, the
// execution of items and the grammar's actions come with the interpreter.
#include "ParserManager.h"

#include <atomic>

namespace {
std::atomic<CParserManager*> g_CurrentParserManager{nullptr};
}

CParserManager::CParserManager() = default;

CParserManager::~CParserManager() = default;

CParserManager* CParserManager::GetCurrent() {
  return g_CurrentParserManager.load(std::memory_order_acquire);
}

void CParserManager::SetCurrent(CParserManager* manager) {
  g_CurrentParserManager.store(manager, std::memory_order_release);
}

int16_t CParserManager::Reduce(int32_t, const char*, TMacroSemantic*, TMacroSemantic& result) {
  result.object = nullptr;
  return 0;
}
