// What an exception that leaves driver work becomes: the entry points, the
// adapter's callbacks and the control module's factories map them alike.
#pragma once

#include <cstdint>
#include <new>
#include <stdexcept>

#include "CTCtrl.h"
#include "LogCtrl.h"
#include "PA_API4.h"

// Runs work. A std::bad_alloc or std::out_of_range writes an Info line with
// its text; every exception caught writes "EXCEPTION in <where>(<call
// text><tag>) with ..." to the debug channel, and onCode gets
// GDIERROR_EXE_RE_MEM_UNA, GDIERROR_EXE_AE_DOM_ERROR, the thrown 16-bit code
// or, with CatchAll, GDIERROR_CALL_NOTRUN for anything else; its answer is
// returned. Without CatchAll other exceptions pass on to the caller.
template <bool CatchAll, class Work, class OnCode>
int16_t GuardDriverWork(const char* where, const char* tag, CCommTask* task, Work work, OnCode onCode) {
  try {
    return work();
  } catch (const std::bad_alloc& e) {
    GetStdLog().LogGlobal(task, Info, e.what());
    GetPA().DebugPrintf("EXCEPTION in %s(%s%s) with GDIERROR_EXE_RE_MEM_UNA (bad_alloc) <%s>", where,
                        task->GetCallText().c_str(), tag, e.what());
    return onCode(GDIERROR_EXE_RE_MEM_UNA);
  } catch (const std::out_of_range& e) {
    GetStdLog().LogGlobal(task, Info, e.what());
    GetPA().DebugPrintf("EXCEPTION in %s(%s%s) with GDIERROR_EXE_AE_DOM_ERROR (out_of_range) <%s>", where,
                        task->GetCallText().c_str(), tag, e.what());
    return onCode(GDIERROR_EXE_AE_DOM_ERROR);
  } catch (int16_t code) {
    GetPA().DebugPrintf("EXCEPTION in %s(%s%s) with GDIERROR <%d>", where, task->GetCallText().c_str(), tag,
                        code);
    return onCode(code);
  } catch (...) {
    if constexpr (CatchAll) {
      GetPA().DebugPrintf("EXCEPTION in %s(%s%s) with UNKNOWN ERROR", where, task->GetCallText().c_str(),
                          tag);
      return onCode(GDIERROR_CALL_NOTRUN);
    } else {
      throw;
    }
  }
}
