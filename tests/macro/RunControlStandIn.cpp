// The parser manager's run control comes with the execution of items; until
// then the tests of parsing link this stand-in, on which the host's calls
// do nothing and every item runs as done.
#include "ParserManager.h"

void CParserManager::SetEngineCallback(CGDIENGINECALLBACK*) {}

void CParserManager::SetTimeout(uint32_t) {}

int16_t CParserManager::ExecuteMacroItem(TMacroItem*, GDIERROR*) {
  return 0;
}

void CParserManager::SetSkipDriverCalls() {}

void CParserManager::SetClearReferences() {}

void CParserManager::SetSingleDriverMode() {}
