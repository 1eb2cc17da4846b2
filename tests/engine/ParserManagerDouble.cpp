/*
 * Gives the parser manager's methods bodies that tests steer through one process-wide control
 * record. Each manager owns a run control whose state the setters write and RunStateOf reads back.
 * ParseMacroFile takes no manager, so it finds its host through the one last given to SetCurrent;
 * without that call the grammar is not run.
 */
#include "ParserManagerDouble.h"

#include <cstdio>

#include "COErr.h"

class CMACRORUNCTRL {
 public:
  parserdouble::TRunState state;
};

namespace parserdouble {

TControl& Control() {
  static TControl control;
  return control;
}

const TRunState& RunStateOf(CParserManager* manager) {
  return manager->GetRunCtrl()->state;
}

}  // namespace parserdouble

namespace {
std::atomic<CParserManager*> g_current{nullptr};
}

CParserManager::CParserManager() : m_pRunCtrl(new CMACRORUNCTRL()) {}

CParserManager::~CParserManager() {
  delete m_pRunCtrl;
}

void CParserManager::SetEngineCallback(CGDIENGINECALLBACK* callback) {
  m_pRunCtrl->state.callback = callback;
}

void CParserManager::SetTimeout(uint32_t milliseconds) {
  m_pRunCtrl->state.timeoutMs = milliseconds;
}

int16_t CParserManager::ExecuteMacroItem(TMacroItem* item, GDIERROR* error) {
  auto& execute = parserdouble::Control().execute;
  // With no execute function set, the item counts as run and gives 0.
  return execute ? execute(this, item, error) : int16_t{0};
}

void CParserManager::SetSkipDriverCalls() {
  m_pRunCtrl->state.skipDriverCalls = 1;
}

void CParserManager::SetClearReferences() {
  m_pRunCtrl->state.clearReferences = 1;
}

void CParserManager::SetSingleDriverMode() {
  m_pRunCtrl->state.singleDriverMode = 1;
}

CParserManager* CParserManager::GetCurrent() {
  return g_current.load();
}

void CParserManager::SetCurrent(CParserManager* manager) {
  g_current.store(manager);
}

int16_t ParseMacroFile(const STRING& fileName) {
  if (fileName.Length() == 0) {
    return 0;
  }
  // Opening only proves that the file exists; its contents are not read.
  std::FILE* file = std::fopen(fileName.AsCharPtr(), "r");
  if (file == nullptr) {
    return COCODE_MACRO_FILE;
  }
  std::fclose(file);
  parserdouble::TControl& control = parserdouble::Control();
  // fetch_add returns the count before this parse: 0 when it is alone, 1 when another is still
  // inside, which sets overlapped. The flag stays set until a test clears it.
  if (control.parsesInside.fetch_add(1) != 0) {
    control.overlapped = true;
  }
  CParserManager* current = CParserManager::GetCurrent();
  const int16_t result =
      control.grammar && current != nullptr ? control.grammar(current->GetOwner()) : int16_t{0};
  control.parsesInside.fetch_sub(1);
  return result;
}

void CParserManager::EndParse() {}

int16_t CParserManager::Reduce(int32_t, const char*, TMacroSemantic*, TMacroSemantic& result) {
  result.object = nullptr;
  return 0;
}
