// The members of the status view of the DIT reader and of the preprocessor.
// Included only where a status type makes its view (an explicit
// instantiation), so that the view's callers need not know the status type.
#pragma once

#include "DCD_ParserClasses_src/ParseStatus.h"

namespace DCDParser {

template <class TStatus>
int32_t CParseStatusView<TStatus>::GetStatusLevel() const {
  return m_status->GetStatusLevel();
}

template <class TStatus>
const char* CParseStatusView<TStatus>::GetStatusText() const {
  return m_status->GetStatusText().c_str();
}

template <class TStatus>
const char* CParseStatusView<TStatus>::GetFileName() const {
  return m_status->GetStatusFile().c_str();
}

template <class TStatus>
int32_t CParseStatusView<TStatus>::GetLineNumber() const {
  return m_status->GetStatusLine();
}

template <class TStatus>
EStatusPlace CParseStatusView<TStatus>::GetStatusPlace() const {
  return m_status->GetStatusPlace();
}

template <class TStatus>
const CUnclosedComment& CParseStatusView<TStatus>::GetUnclosedComment() const {
  return m_status->GetUnclosedComment();
}

template <class TStatus>
bool CParseStatusView<TStatus>::StatusFollowsUnclosedComment() const {
  return m_status->StatusFollowsUnclosedComment();
}

template <class TStatus>
int32_t CParseStatusView<TStatus>::GetMessageCount() const {
  return m_status->GetMessageCount();
}

template <class TStatus>
const char* CParseStatusView<TStatus>::GetMessageText(int32_t number) const {
  const CParseMessage* message = m_status->GetMessage(number);
  return message != nullptr ? message->text.c_str() : "";
}

template <class TStatus>
const char* CParseStatusView<TStatus>::GetMessageFileName(int32_t number) const {
  const CParseMessage* message = m_status->GetMessage(number);
  return message != nullptr ? message->file.c_str() : "";
}

template <class TStatus>
int32_t CParseStatusView<TStatus>::GetMessageLineNumber(int32_t number) const {
  const CParseMessage* message = m_status->GetMessage(number);
  return message != nullptr ? message->line : 0;
}

}  // namespace DCDParser
