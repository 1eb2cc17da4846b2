/*
 * Turns a 16-bit result code into the Qual, Grade and Code of an EXE_ERROR record, together with a
 * name and a text. A static table is indexed once, so that skeleton codes and adapter codes are
 * found by a single array access. Outside the 4.3 generation an error object keeps the last
 * result: SetError passes a code to DescribeCode, which asks the table first and LookupDIT second,
 * then stores the outcome. The text must be set before the record's string list is stored, because
 * storing the list fills the placeholders in that text. Text lists are allocated and freed through
 * the platform adapter, and the object's state is guarded by its mutex.
 */
#include "GDIError.h"

#include <cstring>
#include <vector>

#include "CTCtrl.h"
#include "PA_API4.h"

namespace {

// A code's entry and the adapter codes that share it.
struct TableEntry {
  GDIErrorEntry entry;
  // Several device-level codes may lead to one entry. The entry's own value stays the skeleton
  // code, so a lookup by adapter code returns an entry whose value differs from the code asked
  // for.
  std::vector<int16_t> adapterCodes;
};

// Each row gives value, qual, grade, code, return value, name, text and then the adapter codes.
// The timeout row, for example, classifies as 2/5/1 with return value -1 and is also reached by
// adapter code -40. The table must stay at 255 rows or fewer, because the index keeps row number
// plus one in a byte. Names must begin with "GDIERROR_", since the 4.3 build skips that many
// characters.
const std::vector<TableEntry>& Table() {
  static const std::vector<TableEntry> kTable = {
      {GDIERROR_SYNC_OK, 0, 0, 0, 0, "GDIERROR_SYNC_OK", "GDIERROR_SYNC_OK", {}},
      {GDIERROR_ASYNC_OK, 0, 0, 0, 1, "GDIERROR_ASYNC_OK", "GDIERROR_ASYNC_OK", {}},
      {GDIERROR_PART_OK, 0, 0, 0, 2, "GDIERROR_PART_OK", "GDIERROR_PART_OK", {}},
      {GDIERROR_CALL_COM_ERR,
       0,
       0,
       0,
       -1,
       "GDIERROR_CALL_COM_ERR",
       "GDIERROR_CALL_COM_ERR: Error within synchronous or asynchronous communication that has been returned "
       "synchronously.",
       {}},
      {GDIERROR_CALL_NOTRUN,
       0,
       0,
       0,
       -2,
       "GDIERROR_CALL_NOTRUN",
       "GDIERROR_CALL_NOTRUN: Execution of GDI_Attach while Application or Control VD already exists.",
       {}},
      {GDIERROR_CALL_NOTINI,
       0,
       0,
       0,
       -3,
       "GDIERROR_CALL_NOTINI",
       "GDIERROR_CALL_NOTINI: GDI_Attach has not been executed yet. Device Driver not completely initiated.",
       {}},
      {GDIERROR_CALL_DRVERR_OPF,
       0,
       0,
       0,
       -9,
       "GDIERROR_CALL_DRVERR_OPF",
       "GDIERROR_CALL_DRVERR_OPF: No further asynchronous communication can be established, because there "
       "are no resources to administrate periphery functions available.",
       {}},
      {GDIERROR_CALL_NOTASYNC,
       0,
       0,
       0,
       -12,
       "GDIERROR_CALL_NOTASYNC",
       "GDIERROR_CALL_NOTASYNC: Asynchronous call is not supported.",
       {}},
      {GDIERROR_CALL_NOTAVA,
       0,
       0,
       0,
       -13,
       "GDIERROR_CALL_NOTAVA",
       "GDIERROR_CALL_NOTAVA: Device Driver cannot build an instance that is described in the DCD "
       "(independently of the real Device capabilities), because Device Driver does not support the "
       "functionality.",
       {}},
      {GDIERROR_CALL_NOTEXE,
       0,
       0,
       0,
       -15,
       "GDIERROR_CALL_NOTEXE",
       "GDIERROR_CALL_NOTEXE: The requested API-Function cannot be executed, because of a sequence "
       "violation, or the input Parameters are invalid.\n e.g.\n - Abort with invalid VD handle\n - "
       "GDI_DeleteFuncObject with existing Communication Object inside Function Object\n - Execution of "
       "Transition Function for Control VD itself\n - GDI_Status for Control VD\n - use of NULL Pointers in "
       "case of GDI_Write and GDI_Read or GDI_Execute (out-type unequal void)\n - Release of a Communication "
       "Object and an active Information Report / Accept exits",
       {}},
      {GDIERROR_RUN_CONEC_ERR,
       1,
       1,
       0,
       -1,
       "GDIERROR_RUN_CONEC_ERR",
       "GDIERROR_RUN_CONEC_ERR: Connection to the Device interrupted, Telegram transmission to the Device "
       "impossible or aborted.",
       {-41}},
      {GDIERROR_RUN_IOCPL_ERR,
       1,
       2,
       0,
       -1,
       "GDIERROR_RUN_IOCPL_ERR",
       "GDIERROR_RUN_IOCPL_ERR: Data that have been passed over by the PA using Function io_complete could "
       "not be interpreted.",
       {}},
      {GDIERROR_RUN_KPAFU_ERR,
       1,
       3,
       0,
       -1,
       "GDIERROR_RUN_KPAFU_ERR",
       "GDIERROR_RUN_KPAFU_ERR: PA Function returns a value that is unknown (cannot be used for message "
       "contents or application data).",
       {-100, -101, -102, -103, -104, -105, -106, -107}},
      {GDIERROR_RUN_IOHND_ERR,
       1,
       4,
       0,
       -1,
       "GDIERROR_RUN_IOHND_ERR",
       "GDIERROR_RUN_IOHND_ERR: Device Driver could not identify Job Id in io_complete.",
       {-10, -30, -90}},
      {GDIERROR_RUN_IOERR_OPEN,
       1,
       5,
       0,
       -1,
       "GDIERROR_RUN_IOERR_OPEN",
       "GDIERROR_RUN_IOERR_OPEN: Periphery interface that is necessary for communication could not be "
       "opened.",
       {-1, -2, -3, -11, -12, -13, -14, -15, -16, -17, -18}},
      {GDIERROR_RUN_IOERR_WRITE,
       1,
       6,
       0,
       -1,
       "GDIERROR_RUN_IOERR_WRITE",
       "GDIERROR_RUN_IOERR_WRITE: Message has been rejected for transmission by the operating system.",
       {}},
      {GDIERROR_RUN_IOERR_READ,
       1,
       7,
       0,
       -1,
       "GDIERROR_RUN_IOERR_READ",
       "GDIERROR_RUN_IOERR_READ: Operating system rejects to receive characters through the periphery "
       "system.",
       {}},
      {GDIERROR_RUN_IOERR_EXECUTE,
       1,
       8,
       0,
       -1,
       "GDIERROR_RUN_IOERR_EXECUTE",
       "GDIERROR_RUN_IOERR_EXECUTE: Call of the external function failed. Platform Adapter not ready to "
       "execute specified function.",
       {}},
      {GDIERROR_EXE_SE_OTHER,
       2,
       0,
       0,
       -1,
       "GDIERROR_EXE_SE_OTHER",
       "GDIERROR_EXE_SE_OTHER: None of the listed error codes is correct. Another error occurred that has "
       "been assigned to this class.",
       {}},
      {GDIERROR_EXE_SE_STATE_ERR,
       2,
       0,
       1,
       -1,
       "GDIERROR_EXE_SE_STATE_ERR",
       "GDIERROR_EXE_SE_STATE_ERR: Actual state of selected Application VD does not allow execution of this "
       "DD API Function. (not useable for Control VD)",
       {}},
      {GDIERROR_EXE_AP_OTHER,
       2,
       1,
       0,
       -1,
       "GDIERROR_EXE_AP_OTHER",
       "GDIERROR_EXE_AP_OTHER: None of the listed error codes is correct. Another error occurred that has "
       "been assigned to this class.",
       {}},
      {GDIERROR_EXE_AP_APP_UNR,
       2,
       1,
       1,
       -1,
       "GDIERROR_EXE_AP_APP_UNR",
       "GDIERROR_EXE_AP_APP_UNR: Semaphore error, program controlled recources will not be released.",
       {}},
      {GDIERROR_EXE_DE_OTHER,
       2,
       2,
       0,
       -1,
       "GDIERROR_EXE_DE_OTHER",
       "GDIERROR_EXE_DE_OTHER: None of the listed error codes is correct. Another error occurred that has "
       "been assigned to this class.",
       {}},
      {GDIERROR_EXE_DE_MODID_UNDEF,
       2,
       2,
       1,
       -1,
       "GDIERROR_EXE_DE_MODID_UNDEF",
       "GDIERROR_EXE_DE_MODID_UNDEF: There is no Module existing with such an identifier.",
       {}},
      {GDIERROR_EXE_DE_FUNCID_UNDEF,
       2,
       2,
       2,
       -1,
       "GDIERROR_EXE_DE_FUNCID_UNDEF",
       "GDIERROR_EXE_DE_FUNCID_UNDEF: There is no Interface existing with such an identifier or the "
       "interface is abstract.",
       {}},
      {GDIERROR_EXE_DE_FUNCMEM_UNDEF,
       2,
       2,
       3,
       -1,
       "GDIERROR_EXE_DE_FUNCMEM_UNDEF",
       "GDIERROR_EXE_DE_FUNCMEM_UNDEF: There is no Communication Object existing with this FuncMember value.",
       {}},
      {GDIERROR_EXE_DE_DAT_ERR,
       2,
       2,
       4,
       -1,
       "GDIERROR_EXE_DE_DAT_ERR",
       "GDIERROR_EXE_DE_DAT_ERR: Initialization values invalid, unauthorized use of NULL-Pointers in case of "
       "GDI_CreateFuncObject (and Create Parameter exist) or GDI_Initiate (type unequal void).",
       {}},
      {GDIERROR_EXE_DE_OBJ_EXIST,
       2,
       2,
       5,
       -1,
       "GDIERROR_EXE_DE_OBJ_EXIST",
       "GDIERROR_EXE_DE_OBJ_EXIST: Selected Communication Object already exists.",
       {}},
      {GDIERROR_EXE_DE_CONF_MISMATCH,
       2,
       2,
       6,
       -1,
       "GDIERROR_EXE_DE_CONF_MISMATCH",
       "GDIERROR_EXE_DE_CONF_MISMATCH: Object can not be created in State Revise, because it does not match "
       "with actual configuration. An Instance of a referenced Function Object doses not exist.",
       {}},
      {GDIERROR_EXE_RE_OTHER,
       2,
       3,
       0,
       -1,
       "GDIERROR_EXE_RE_OTHER",
       "GDIERROR_EXE_RE_OTHER: None of the listed error codes is correct. Another error occurred that has "
       "been assigned to this class.",
       {}},
      {GDIERROR_EXE_RE_MEM_UNA,
       2,
       3,
       1,
       -1,
       "GDIERROR_EXE_RE_MEM_UNA",
       "GDIERROR_EXE_RE_MEM_UNA: Required memory size not available or allocation rejected by the operating "
       "system.",
       {-4}},
      {GDIERROR_EXE_RE_PROC_UNA,
       2,
       3,
       2,
       -1,
       "GDIERROR_EXE_RE_PROC_UNA",
       "GDIERROR_EXE_RE_PROC_UNA: Required processor execution time not available.",
       {-42, -91}},
      {GDIERROR_EXE_RE_CAP_UNA,
       2,
       3,
       4,
       -1,
       "GDIERROR_EXE_RE_CAP_UNA",
       "GDIERROR_EXE_RE_CAP_UNA: requested Device Function not supported in the physical Device, or more "
       "instances than available, although defined in the DCD. Also used in case of multiple instantiation "
       "of Control VD.",
       {-19, -20, -25, -26, -27, -43, -44, -50, -51}},
      {GDIERROR_EXE_RE_CONF_ERR1,
       2,
       3,
       5,
       -1,
       "GDIERROR_EXE_RE_CONF_ERR1",
       "GDIERROR_EXE_RE_CONF_ERR1: Configuration does not work (corresponds to STAT.nphys = 1 or 2 or 3). "
       "Only to be used in Check state, in case of calling StartWorking.\n Error will be reported at the "
       "execution of the Control VD, but corresponds to an Application VD. The state Check will not be "
       "changed.",
       {}},
      {GDIERROR_EXE_RE_CONF_ERR2,
       2,
       3,
       6,
       -1,
       "GDIERROR_EXE_RE_CONF_ERR2",
       "GDIERROR_EXE_RE_CONF_ERR2: Configuration is in state Check (corresponds to STAT.nphys = 4). Only to "
       "be used in Check state, in case of calling StartWorking.\n Error will be reported at the execution "
       "of the Control VD, but corresponds to an Application VD. The state Check will not be changed.",
       {}},
#if !GDI_GEN43
      {GDIERROR_EXE_RE_APPVD_EXIST,
       2,
       3,
       7,
       -1,
       "GDIERROR_EXE_RE_APPVD_EXIST",
       "GDIERROR_EXE_RE_APPVD_EXIST: Function Object can not be deleted, because an Application VD exist. "
       "Error can only used by Control VD.",
       {}},
#endif
      {GDIERROR_EXE_EE_OTHER,
       2,
       5,
       0,
       -1,
       "GDIERROR_EXE_EE_OTHER",
       "GDIERROR_EXE_EE_OTHER: None of the listed error codes is correct. Another error occurred that has "
       "been assigned to this class.",
       {}},
      {GDIERROR_EXE_EE_TIMEOUT,
       2,
       5,
       1,
       -1,
       "GDIERROR_EXE_EE_TIMEOUT",
       "GDIERROR_EXE_EE_TIMEOUT: Execution has been interrupted because execution time has been exceeded.",
       {-40}},
      {GDIERROR_EXE_EE_DEADLOCK,
       2,
       5,
       2,
       -1,
       "GDIERROR_EXE_EE_DEADLOCK",
       "GDIERROR_EXE_EE_DEADLOCK: Execution seems to end in a deadlock (e.g. after an exception occurred).",
       {}},
      {GDIERROR_EXE_AE_OTHER,
       2,
       7,
       0,
       -1,
       "GDIERROR_EXE_AE_OTHER",
       "GDIERROR_EXE_AE_OTHER: None of the listed error codes is correct. Another error occurred that has "
       "been assigned to this class.",
       {}},
      {GDIERROR_EXE_AE_NO_VDHND,
       2,
       7,
       1,
       -1,
       "GDIERROR_EXE_AE_NO_VDHND",
       "GDIERROR_EXE_AE_NO_VDHND: VD handle does not exist.",
       {}},
      {GDIERROR_EXE_AE_NO_FUNCHND,
       2,
       7,
       2,
       -1,
       "GDIERROR_EXE_AE_NO_FUNCHND",
       "GDIERROR_EXE_AE_NO_FUNCHND: FunctionObject handle does not exist.",
       {}},
      {GDIERROR_EXE_AE_NO_FUNCMEM,
       2,
       7,
       3,
       -1,
       "GDIERROR_EXE_AE_NO_FUNCMEM",
       "GDIERROR_EXE_AE_NO_FUNCMEM: Communication Object is not instantiated or valid in the specified "
       "function.",
       {}},
      {GDIERROR_EXE_AE_NO_OPID,
       2,
       7,
       4,
       -1,
       "GDIERROR_EXE_AE_NO_OPID",
       "GDIERROR_EXE_AE_NO_OPID: Operation does not exist in this function.",
       {}},
      {GDIERROR_EXE_AE_RO_OBJ,
       2,
       7,
       5,
       -1,
       "GDIERROR_EXE_AE_RO_OBJ",
       "GDIERROR_EXE_AE_RO_OBJ: Unauthorized writing of a read only Attribute or Parameter.",
       {}},
      {GDIERROR_EXE_AE_DOM_ERROR,
       2,
       7,
       6,
       -1,
       "GDIERROR_EXE_AE_DOM_ERROR",
       "GDIERROR_EXE_AE_DOM_ERROR: Data out of data range or if NULL Pointers are used by GDI_Execute "
       "(in-type unequal void).",
       {}},
      {GDIERROR_EXE_AE_TRANS_ERR,
       2,
       7,
       7,
       -1,
       "GDIERROR_EXE_AE_TRANS_ERR",
       "GDIERROR_EXE_AE_TRANS_ERR: Transition not allowed in this VD state.\n Error will be reported at the "
       "execution of the Control VD, but corresponds to an Application VD. The actual state will not be "
       "changed.",
       {}},
      {GDIERROR_EXE_AE_HW_ERR,
       2,
       7,
       8,
       -1,
       "GDIERROR_EXE_AE_HW_ERR",
       "GDIERROR_EXE_AE_HW_ERR: Device reports a hardware error or breakdown.",
       {-5}},
      {GDIERROR_EXE_CE_OTHER,
       2,
       9,
       0,
       -1,
       "GDIERROR_EXE_CE_OTHER",
       "GDIERROR_EXE_CE_OTHER: None of the listed error codes is correct. Another error occurred that has "
       "been assigned to this class.",
       {}},
      {GDIERROR_EXE_CE_FCOMREQ,
       2,
       9,
       1,
       -1,
       "GDIERROR_EXE_CE_FCOMREQ",
       "GDIERROR_EXE_CE_FCOMREQ: Conclude rejected. Connection cannot be terminated, as another DD API "
       "Function is still in use.",
       {}},
#if !GDI_GEN43
      {GDIERROR_EXE_CE_APPVD_CONTROL,
       2,
       9,
       2,
       -1,
       "GDIERROR_EXE_CE_APPVD_CONTROL",
       "GDIERROR_EXE_CE_APPVD_CONTROL: Conclude rejected, as another VD is still under control. Error can "
       "only used by Control VD.",
       {}},
#endif
      {GDIERROR_EXE_CA_OTHER,
       2,
       10,
       0,
       -1,
       "GDIERROR_EXE_CA_OTHER",
       "GDIERROR_EXE_CA_OTHER: None of the listed error codes is correct. Another error occurred that has "
       "been assigned to this class.",
       {}},
      {GDIERROR_EXE_CA_JOBID_ERR,
       2,
       10,
       1,
       -1,
       "GDIERROR_EXE_CA_JOBID_ERR",
       "GDIERROR_EXE_CA_JOBID_ERR: Job identifier is unknown.",
       {}},
      {GDIERROR_EXE_CA_CANC_NP,
       2,
       10,
       2,
       -1,
       "GDIERROR_EXE_CA_CANC_NP",
       "GDIERROR_EXE_CA_CANC_NP: Execution of function cannot be aborted.",
       {-35}},
  };
  return kTable;
}

}  // namespace

// The returned pointer refers to a static index that is not changed after its construction, so
// callers may keep it and must not free it. In the 4.3 build adapter code -41 is redirected after
// the loop has run, which replaces the mapping that its table row made.
const GDIErrorEntry* FindGDIErrorEntry(int16_t code) {
  struct Index {
    std::vector<GDIErrorEntry> entries;
    // code + 32768 -> entry index + 1
    std::vector<uint8_t> byCode = std::vector<uint8_t>(65536, 0);
    Index() {
      const auto& t = Table();
      entries.reserve(t.size());
      for (size_t i = 0; i < t.size(); ++i) {
        const TableEntry& e = t[i];
        // The entry is copied so that the 4.3 build can change name and text without touching the
        // constant table. The string pointers still refer to the literals.
        entries.push_back(e.entry);
#if GDI_GEN43
        // The 4.3 table names its codes without the prefix and has no
        // explanations: the name is the text.
        entries.back().name += std::strlen("GDIERROR_");
        entries.back().text = entries.back().name;
#endif
        // Flipping the top bit equals adding 32768, which maps the signed range to 0..65535: -40
        // lands at 32728 and 0 at 32768. The row is stored plus one because 0 marks a code without
        // an entry.
        byCode[static_cast<uint16_t>(e.entry.value) ^ 0x8000u] = static_cast<uint8_t>(i + 1);
        // Adapter codes share the array with the skeleton codes. If a code is listed twice, the
        // later write wins, so a new adapter code must not equal a value already in use.
        for (int16_t a : e.adapterCodes)
          byCode[static_cast<uint16_t>(a) ^ 0x8000u] = static_cast<uint8_t>(i + 1);
      }
#if GDI_GEN43
      // "Resource not available." stands for missing capacity in 4.3.
      byCode[static_cast<uint16_t>(int16_t(-41)) ^ 0x8000u] = byCode[static_cast<uint16_t>(
                                                                  int16_t(GDIERROR_EXE_RE_CAP_UNA)) ^
                                                              0x8000u];
#endif
    }
  };
  // Built at the first call; the language makes concurrent first callers wait until the index is
  // complete.
  static const Index kIndex;
  uint8_t i = kIndex.byCode[static_cast<uint16_t>(code) ^ 0x8000u];
  return i ? &kIndex.entries[i - 1] : nullptr;
}

// Accepts a null record and returns 0 in each case. The record must have been initialised, because
// a pText that is not null is handed to the adapter's os_free.
int16_t ResetGDIError(EXE_ERROR* record) {
  if (!record) return 0;
  record->Qual = 0;
  record->Grade = 0;
  record->Code = 0;
  if (record->pText) GetPA().os_free(record->pText);
  // Cleared so that a second reset does not free the same list again.
  record->pText = nullptr;
  return 0;
}

// A text list is a run of zero-terminated strings closed by an empty one. For "ab", "c" and the
// closing zero the result is 3 + 2 + 1 = 6. A missing or empty list gives 0, not 1. The closing
// empty string must be there, since the walk has no other limit.
int32_t GetGDIErrorTextSize(const EXE_ERROR* record) {
  if (!record || !record->pText || record->pText[0] == '\0') return 0;
  const char* p = record->pText;
  int32_t size = 0;
  while (*p) {
    size_t n = std::strlen(p);
    size += static_cast<int32_t>(n + 1);
    p += n + 1;
  }
  return size + 1;
}

// Collects the strings of the list first and then replaces the marks from left to right. With '%'
// as placeholder and the six-byte list "ab", "c", the text "Value %1% of %2%" becomes "Value ab of
// c". A null list or a length of 0 or less leaves the text as it is.
void FillPlaceholders(std::string& text, char placeholder, const char* list, int32_t length) {
  if (!list || length <= 0) return;
  // The strings of the list, over its first length-1 bytes.
  std::vector<std::string> strings;
  int32_t pos = 0;
  // The last byte is left out because it is the list's closing zero. In the six-byte example the
  // strings start at 0 and 3, and pos 5 ends the loop.
  while (pos < length - 1) {
    // The search for the terminator is limited to the bytes that remain, so a string without one
    // is cut at the limit instead of being read past it.
    size_t n = strnlen(list + pos, static_cast<size_t>(length - 1 - pos));
    // An empty string closes the list, even if length covers more bytes.
    if (n == 0) break;
    strings.emplace_back(list + pos, n);
    pos += static_cast<int32_t>(n) + 1;
  }
  size_t from = 0;
  for (;;) {
    size_t p1 = text.find(placeholder, from);
    if (p1 == std::string::npos) break;
    size_t p2 = text.find(placeholder, p1 + 1);
    size_t d = p1 + 1;
    unsigned long number = 0;
    bool digits = false;
    // The limit keeps a long run of digits from overflowing: number can reach 999999 at most,
    // after which the remaining digits are not read.
    while (d < text.size() && text[d] >= '0' && text[d] <= '9' && number < 100000) {
      number = number * 10 + static_cast<unsigned long>(text[d] - '0');
      digits = true;
      ++d;
    }
    // Numbers count from 1, so 0, a number beyond the list and a mark without digits all go to the
    // other branch and stay in the text.
    if (digits && number >= 1 && number <= strings.size()) {
      const std::string& s = strings[number - 1];
      // The replaced range reaches from the opening mark through the closing one, including
      // characters between the number and the closing mark. Without a closing mark it reaches to
      // the end of the text.
      size_t end = (p2 == std::string::npos) ? text.size() : p2 + 1;
      text.replace(p1, end - p1, s);
      // Continues behind the inserted string, so a placeholder character inside it is not expanded
      // in turn.
      from = p1 + s.size();
    } else {
      if (p2 == std::string::npos) break;
      // Skips the whole unmatched pair; otherwise its closing mark would be taken for the opening
      // of the next one.
      from = p2 + 1;
    }
  }
}

#if !GDI_GEN43

CGDIError::CGDIError(char placeholder, bool ownedByTask)
    : m_Placeholder(placeholder), m_bOwnedByTask(ownedByTask), m_Mutex(2000, "GDIError") {}

CGDIError::~CGDIError() {
  // Done while the object is still intact, before its text list is freed, so that the task control
  // can drop its references to it.
  if (!m_bOwnedByTask) GetCommTaskControl().ForgetErrorObject(this);
  if (m_Stored.pText) GetPA().os_free(m_Stored.pText);
  m_Stored.pText = nullptr;
}

// DescribeCode calls this and SetName while it already holds m_Mutex, so the code relies on a
// mutex that the same thread can lock again. Null becomes an empty text, as a std::string must not
// be assigned a null pointer.
void CGDIError::SetText(const char* text) {
  CGDIMutexLock lock(m_Mutex);
  m_Text = text ? text : "";
}

void CGDIError::SetName(const char* name) {
  CGDIMutexLock lock(m_Mutex);
  m_Name = name ? name : "";
}

// Returns a copy made under the lock, which stays valid when another thread stores the next
// result.
std::string CGDIError::GetText() {
  CGDIMutexLock lock(m_Mutex);
  return m_Text;
}

std::string CGDIError::GetName() {
  CGDIMutexLock lock(m_Mutex);
  return m_Name;
}

int16_t CGDIError::GetCode() {
  CGDIMutexLock lock(m_Mutex);
  return m_Code;
}

int16_t CGDIError::GetReturnCode() {
  CGDIMutexLock lock(m_Mutex);
  return m_ReturnCode;
}

// Gives the record its own copy of the stored result and returns the stored return value, not the
// code. The record's pText must be null or memory from the adapter, because it is reallocated or
// freed here. A null record only asks for the return value.
int16_t CGDIError::CopyTo(EXE_ERROR* record) {
  CGDIMutexLock lock(m_Mutex);
  if (!record) return m_ReturnCode;
  record->Qual = m_Stored.Qual;
  record->Grade = m_Stored.Grade;
  record->Code = m_Stored.Code;
  if (m_Stored.pText && m_nTextLen > 0) {
    // A record that already points at the stored list needs no copy, and reallocating it would
    // pull the buffer away from this object.
    if (record->pText != m_Stored.pText) {
      // Reuses the record's buffer. If the adapter returns null, pText keeps its previous value
      // while the three numbers are already the new ones.
      void* p = GetPA().os_reallocate(record->pText, static_cast<uint32_t>(m_nTextLen));
      if (p) {
        std::memcpy(p, m_Stored.pText, static_cast<size_t>(m_nTextLen));
        record->pText = static_cast<char*>(p);
      }
    }
  } else {
    // Without a stored list the old one is dropped, so that strings of an earlier error do not go
    // with the new numbers.
    if (record->pText) GetPA().os_free(record->pText);
    record->pText = nullptr;
  }
  return m_ReturnCode;
}

// Copies the other object's result while both mutexes are held, so the fields belong to one
// result. A failed lock returns its code with nothing changed. m_bOwnedByTask is left alone,
// because it describes the lifetime of this object and not the result.
int16_t CGDIError::Assign(CGDIError& other) {
  if (&other == this) return 0;
  int16_t r = other.m_Mutex.Lock();
  if (r != 0) return r;
  r = m_Mutex.Lock();
  if (r != 0) {
    // The other object's lock was already taken and has to be given back on this path too.
    other.m_Mutex.Unlock();
    return r;
  }
  m_Text = other.m_Text;
  m_Name = other.m_Name;
  m_nTextLen = other.m_nTextLen;
  m_ReturnCode = other.m_ReturnCode;
  m_Code = other.m_Code;
  m_Placeholder = other.m_Placeholder;
  // Copies the list into this object's own buffer instead of sharing the pointer, which both
  // destructors would otherwise free. It locks the other mutex once more.
  other.CopyTo(&m_Stored);
  m_Mutex.Unlock();
  other.m_Mutex.Unlock();
  return 0;
}

// Whatever is not 0 and lies outside WarningStart..InfoEnd counts as an error, positive codes
// included. With the markers of CDITError the band is -32714..-32712, so -40 and 5 are errors and
// -32713 is not.
bool CGDIError::IsError(int16_t code) {
  return code != 0 && (code < WarningStart() || code > InfoEnd());
}
// Both bounds are exclusive, so the markers themselves are no warnings. CDITError's markers are
// adjacent, -32714 and -32713, and leave no room for a warning; its information range is empty in
// the same way.
bool CGDIError::IsWarning(int16_t code) {
  return code > WarningStart() && code < WarningEnd();
}
bool CGDIError::IsInfo(int16_t code) {
  return code > InfoStart() && code < InfoEnd();
}

// Reduces a code to what callers see as failure: warnings, informations and the markers become 0,
// while errors pass unchanged.
int16_t CGDIError::OutsideBand(int16_t code) {
  return IsError(code) ? code : 0;
}

// Returns true only if a list was stored. m_Text must already hold the text of the current code,
// because its placeholders are filled here from the record's list.
bool CGDIError::StoreTextList(const EXE_ERROR* record, int32_t length) {
  CGDIMutexLock lock(m_Mutex);
  if (record && record->pText && length > 0) {
    // Comes before the allocation, so the text is completed even if the list itself cannot be
    // kept.
    FillPlaceholders(m_Text, m_Placeholder, record->pText, length);
    void* p = GetPA().os_reallocate(m_Stored.pText, static_cast<uint32_t>(length));
    if (p) {
      std::memcpy(p, record->pText, static_cast<size_t>(length));
      m_Stored.pText = static_cast<char*>(p);
      m_nTextLen = length;
      return true;
    }
    // A length of 0 makes CopyTo treat the result as one without strings. The old buffer stays
    // with the object for the next reallocation or the destructor.
    m_nTextLen = 0;
    return false;
  }
  // A result without strings must not keep those of the one before.
  if (m_Stored.pText) GetPA().os_free(m_Stored.pText);
  m_Stored.pText = nullptr;
  m_nTextLen = 0;
  return false;
}

// A null record updates code and return value, leaves the three stored numbers as they are and
// drops the stored list. The return value is that of StoreTextList, so false also occurs for a
// result that simply has no strings.
bool CGDIError::StoreResult(int16_t code, int16_t returnValue, const EXE_ERROR* record, int32_t length) {
  CGDIMutexLock lock(m_Mutex);
  m_Code = code;
  m_ReturnCode = returnValue;
  if (record) {
    m_Stored.Qual = record->Qual;
    m_Stored.Grade = record->Grade;
    m_Stored.Code = record->Code;
  }
  return StoreTextList(record, length);
}

// Fills the record from the table or from LookupDIT and, if store is set, keeps the result and
// prints it. Without store the object's name and text still change, but its code, return value and
// stored record do not. Without a record nothing is looked up.
int16_t CGDIError::DescribeCode(int16_t code, CCommTask* task, EXE_ERROR* record, int32_t length,
                                bool store) {
  if (!record) return OutsideBand(code);
  CGDIMutexLock lock(m_Mutex);
  // A success does not wipe out a warning or information stored earlier; record and object stay
  // untouched. After an error, 0 goes on through the lookup like other codes.
  if (code == 0 && (m_Code == 0 || IsWarning(m_Code) || IsInfo(m_Code))) return 0;
  int16_t returnValue;
  if (const GDIErrorEntry* e = FindGDIErrorEntry(code)) {
    record->Qual = e->qual;
    record->Grade = e->grade;
    record->Code = e->code;
    SetName(e->name);
    SetText(e->text);
    returnValue = e->returnValue;
  } else {
    // The override has to fill the record's numbers and set name and text, because StoreResult
    // takes the numbers from the record and fills placeholders in the text.
    returnValue = LookupDIT(code, task, record);
  }
  if (store) {
    // Must run before the debug line, which prints m_Text with its placeholders already replaced.
    StoreResult(code, returnValue, record, length);
    // Calls made from a callback are stored but not printed. Without a task the line is printed
    // with call kind -1 and an empty call text.
    if (!task || !task->IsCallbackCall()) {
      const char* callName = GetCallKindName(task ? task->m_Kind : -1);
      std::string callText = task ? task->GetCallText() : std::string();
      auto line = [&](const char* cls) {
        GetPA().DebugPrintf("%s(%s)  %s (%d)  Return:%d  Qual:%d  Grade:%d  Code:%d  => '%s'", callName,
                            callText.c_str(), cls, code, returnValue, record->Qual, record->Grade,
                            record->Code, m_Text.c_str());
      };
      // A code that belongs to none of the three classes, such as 0 or one of the band's markers,
      // prints nothing.
      if (GetPA().IsDebugOpen()) {
        if (IsError(code)) line("GDI-ERROR");
        if (IsWarning(code)) line("GDI-WARNING");
        if (IsInfo(code)) line("GDI-INFO");
      }
    }
  }
  // The caller gets the code itself, not the table's return value: for -40 with CDITError's
  // markers this returns -40, while GetReturnCode() gives -1 once it is stored.
  return OutsideBand(code);
}

// Entry point for reporting a code. It recognises a code that the task has already recorded, so
// that the same result passed up through several levels is not described and printed again on the
// same object.
int16_t CGDIError::SetError(int16_t code, CCommTask* task, EXE_ERROR* record, int32_t length) {
  if (!record) return OutsideBand(code);
  CGDIMutexLock lock(m_Mutex);
  if (task && task->HasResult() && task->GetErrorObject()->GetCode() == code) {
    // The record already carries the strings of the first report, so their size is measured here
    // and the length argument is not used.
    int32_t len = GetGDIErrorTextSize(record);
    // Stored before CopyTo, which would otherwise put an older list, or none, into the record.
    StoreTextList(record, len);
    if (task->GetErrorObject() == this) {
      CopyTo(record);
      return IsError(code) ? code : 0;
    }
    // The result was recorded on another error object, so this one has to describe and store it
    // for itself.
    return DescribeCode(code, task, record, len, true);
  }
  return DescribeCode(code, task, record, length, true);
}

// Fallback for codes without a table entry: the raw code goes into Code under Qual 4. If the table
// lacks 500, the record reads 4/0/500 and the return value is -1. A null record is allowed; name
// and text are set regardless.
int16_t CDITError::LookupDIT(int16_t code, CCommTask*, EXE_ERROR* record) {
  if (record) {
    record->Qual = 4;
    record->Grade = 0;
    record->Code = code;
  }
  SetName("ERROR_NOT_DEFINED");
  SetText("ERROR_NOT_DEFINED");
  return -1;
}

#endif  // !GDI_GEN43
