/*
 * Packs the orders of several instruments into one device order and takes the common answer apart
 * again; a second class switches the push button on and off. Setup builds the load order, the
 * update order and the answer buffer from the caller's list. A read refreshes the update order
 * unless a result is still awaited, then hands the sub-blocks to the decoders of the single
 * instruments. The two order areas are the workspace between those encoders and the packed
 * buffers. Flags in the device status block carry the state between calls: setup must precede
 * read, and reset must precede the next setup.
 */
#include "zeb_multi.h"

#include <cstdlib>
#include <cstring>

#include "GdiLog.h"
#include "zeb_dev.h"
#include "zeb_util.h"
#include "zeb_zeco.h"

namespace {

constexpr uint32_t kBlockWords = ZeOrderArea::kOrderWords;
// A multimeter sub-block holds at most 20 words after its length.
constexpr uint32_t kDmmBlockWords = 21;

// The memory comes zeroed from calloc and must go back through std::free. A count of 0 also gives
// nullptr, so a null pointer means out of memory only where the count was not 0.
template <class T>
T* allocate(uint32_t count) {
  return count == 0 ? nullptr : static_cast<T*>(std::calloc(count, sizeof(T)));
}

}  // namespace

CZEbMULTI::CZEbMULTI(CZelib* zelib, CZebDev* device, CZEbDMM* dmm, CZEbSCOPE* scope, ZeDeviceStatus* status)
    : CZEbPart(zelib, device, status), m_pDmm(dmm), m_pScope(scope) {}

CZEbMULTI::~CZEbMULTI() { freeBuffers(); }

// Returns the object to its unloaded state and may be called repeatedly, since freeing a null
// pointer does nothing. The entry count must fall to 0 with the buffers: ZEbLoadResultMULTI then
// reports busy instead of reading a freed answer. m_First is cleared because it points into the
// freed arrays.
void CZEbMULTI::freeBuffers() {
  std::free(m_pSignals);
  std::free(m_pScopeCopies);
  std::free(m_pScopeResults);
  std::free(m_pEntries);
  std::free(m_pOrder);
  std::free(m_pUpdate);
  std::free(m_pResponse);
  m_pSignals = nullptr;
  m_pScopeCopies = nullptr;
  m_pScopeResults = nullptr;
  m_pEntries = nullptr;
  m_pOrder = nullptr;
  m_pUpdate = nullptr;
  m_pResponse = nullptr;
  m_OrderLength = m_UpdateLength = m_ResponseLength = 0;
  m_Entries = m_DmmEntries = m_ScopeEntries = 0;
  m_First = ZEB_MULTI{};
}

// Works in two passes: the first counts the entries to size the buffers, the second lets each
// instrument encode its table and copies the resulting block into the packed orders. Any failure
// leaves the object unloaded.
int16_t CZEbMULTI::ZEbLoadMULTI(const ZEB_MULTI* list) {
  freeBuffers();
  uint32_t dmm = 0;
  uint32_t scope = 0;
  uint32_t entries = 0;
  // Stopping after kMaxEntries also ends the walk on a list that loops back on itself; entries
  // after the third are neither counted nor loaded.
  for (const ZEB_MULTI* e = list; e != nullptr && entries < kMaxEntries; e = e->next, ++entries) {
    if (e->type == ZEB_MULTI_DMM) ++dmm;
    if (e->type == ZEB_MULTI_SCOPE) ++scope;
  }
  if (dmm > 2 || scope > 1) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "multi overloaded (%d) : abort", ZEBERR_DEVSETUP_MULTI);
    return ZEBERR_DEVSETUP_MULTI;
  }
  // Two header words precede the blocks. With 52-word blocks, one multimeter and one scope need 52
  // * 2 + 2 = 106 words.
  const uint32_t length = kBlockWords * (dmm + scope) + 2;
  m_pSignals = allocate<ZEB_SIGNAL_COPY>(dmm);
  m_pScopeCopies = allocate<ZEB_SCOPE>(scope);
  m_pScopeResults = allocate<ZEB_SCOPE_RESULT>(scope);
  m_pEntries = allocate<ZEB_MULTI>(entries);
  m_pOrder = allocate<uint16_t>(length);
  m_pUpdate = allocate<uint16_t>(length);
  if ((dmm != 0 && m_pSignals == nullptr) || (scope != 0 && (m_pScopeCopies == nullptr || m_pScopeResults == nullptr)) ||
      (entries != 0 && m_pEntries == nullptr) || m_pOrder == nullptr || m_pUpdate == nullptr) {
    freeBuffers();
    HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "can't allocate memory (%d) : abort", ZEBERR_NO_MEMORY);
    return ZEBERR_NO_MEMORY;
  }
  m_OrderLength = m_UpdateLength = length;
  m_Entries = entries;
  m_DmmEntries = dmm;
  m_ScopeEntries = scope;
  // A length word does not count itself: 106 words in all give 105 here.
  m_pOrder[0] = static_cast<uint16_t>(length - 1);
  m_pOrder[1] = ZEB_ORD_MULTI_LOAD;
  uint32_t scopeWords = 0;
  uint32_t d = 0;
  uint32_t s = 0;
  uint32_t i = 0;
  for (const ZEB_MULTI* e = list; e != nullptr && i < entries; e = e->next, ++i) {
    ZeOrderArea* area = nullptr;
    void* copy = nullptr;
    if (e->type == ZEB_MULTI_DMM) {
      area = &m_DmmArea;
      copy = &m_pSignals[d++];
      if (const int16_t r = ZEbLoadDMM(static_cast<const ZEB_DMM*>(e->table), *area, *static_cast<ZEB_SIGNAL_COPY*>(copy));
          r != 0) {
        freeBuffers();
        return r;
      }
    } else if (e->type == ZEB_MULTI_SCOPE) {
      area = &m_ScopeArea;
      ZEB_SCOPE& scopeCopy = m_pScopeCopies[s];
      // The copy needs its own result block before the load, because ZEbLoadSCOPE takes over the
      // caller's settings but keeps the result pointer it finds in the copy.
      CZEbSCOPE::initCopy(scopeCopy, &m_pScopeResults[s]);
      ++s;
      copy = &scopeCopy;
      if (const int16_t r = m_pScope->ZEbLoadSCOPE(static_cast<const ZEB_SCOPE*>(e->table), *area, scopeCopy); r != 0) {
        freeBuffers();
        return r;
      }
      // expectedLength includes the three trailer words of a scope answer. In the combined answer
      // the trailer comes once at the end, so it is left out here.
      scopeWords += area->expectedLength - 3;
    }
    // The private list points to the copies, not to the caller's tables, and its links stay within
    // the one array; the last entry ends it with nullptr.
    m_pEntries[i] = ZEB_MULTI{e->type, copy, i + 1 < entries ? &m_pEntries[i + 1] : nullptr};
    // An entry of another type takes its place in the order with zeros.
    const uint32_t at = 2 + kBlockWords * (d + s - 1);
    // d + s counts only multimeter and scope entries, including the current one, so their blocks
    // lie without gaps: with 52-word blocks they start at words 2, 54 and 106.
    if (area != nullptr) {
      std::memcpy(m_pOrder + at, area->load(), kBlockWords * sizeof(uint16_t));
      std::memcpy(m_pUpdate + at, area->update(), kBlockWords * sizeof(uint16_t));
    }
  }
  m_First = m_pEntries[0];
  // The 6 covers the three words before the first sub-block and the three trailer words. One
  // multimeter and a scope of 1000 values (expectedLength 1023) give 21 + 1020 + 6 = 1047 words.
  // The size is known only now, because the scope's length comes out of its load.
  m_ResponseLength = kDmmBlockWords * dmm + scopeWords + 6;
  m_pResponse = allocate<uint16_t>(m_ResponseLength);
  if (m_pResponse == nullptr) {
    freeBuffers();
    HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "can't allocate memory (%d) : abort", ZEBERR_NO_MEMORY);
    return ZEBERR_NO_MEMORY;
  }
  return 0;
}

// Lets each instrument bring its own update order up to date, then sends either a two-word order
// or the full set of blocks. The caller must clear updatePending first: a value left from an
// earlier read would look like a change.
int16_t CZEbMULTI::ZEbUpdateMULTI(const ZEB_MULTI* list) {
  uint16_t mode = 0;
  uint32_t i = 0;
  for (const ZEB_MULTI* e = list; e != nullptr && i < m_Entries; e = e->next, ++i) {
    ZeOrderArea* area = nullptr;
    if (e->type == ZEB_MULTI_DMM && m_DmmEntries != 0) {
      area = &m_DmmArea;
      if (const int16_t r = ZEbUpdateDMM(static_cast<const ZEB_DMM*>(e->table), *area, m_pSignals[0]); r != 0) {
        HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "ZEbUpdateDMM failed (%d) : abort", r);
        return r;
      }
    } else if (e->type == ZEB_MULTI_SCOPE && m_ScopeEntries != 0) {
      area = &m_ScopeArea;
      if (const int16_t r = m_pScope->ZEbUpdateSCOPE(static_cast<const ZEB_SCOPE*>(e->table), *area, m_pScopeCopies[0]);
          r != 0) {
        HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "ZEbUpdateSCOPE failed (%d) : abort", r);
        return r;
      }
    }
    // The mode word comes from the first entry where it is not 0. It is put into all the blocks,
    // so that one order does not ask for different modes.
    if (area != nullptr && mode == 0) mode = area->update()[2];
  }
  // No instrument reported a change, so the two header words are enough. The blocks behind them
  // stay in the buffer but are not counted by the length word 1.
  if (m_pStatus->updatePending == 0) {
    m_pUpdate[0] = 1;
    m_pUpdate[1] = ZEB_ORD_MULTI_UPDATE;
    return 0;
  }
  // A second walk is needed because the common mode is settled only after the first one has seen
  // the whole list.
  i = 0;
  uint32_t at = 2;
  for (const ZEB_MULTI* e = list; e != nullptr && i < m_Entries; e = e->next, ++i) {
    ZeOrderArea* area = e->type == ZEB_MULTI_DMM ? &m_DmmArea : e->type == ZEB_MULTI_SCOPE ? &m_ScopeArea : nullptr;
    if (area == nullptr || at + kBlockWords > m_UpdateLength) continue;
    uint16_t* block = area->update();
    // The header is written anew since an instrument without a change may have left its short
    // order there, with length 1; in a combined change its block must be complete too.
    block[0] = 51;
    block[1] = e->type == ZEB_MULTI_DMM ? ZEB_ORD_DMM_MULTI : ZEB_ORD_SCOPE_CHANGE;
    block[2] = mode;
    std::memcpy(m_pUpdate + at, block, kBlockWords * sizeof(uint16_t));
    at += kBlockWords;
  }
  m_pUpdate[0] = static_cast<uint16_t>(m_UpdateLength - 1);
  m_pUpdate[1] = ZEB_ORD_MULTI_CHANGE;
  return 0;
}

// Splits the answer into sub-blocks and gives each one to its instrument's decoder in the layout
// of a single answer: length word, data, three trailer words. Entries are matched to sub-blocks by
// position, so the list must keep the order it had at setup.
int16_t CZEbMULTI::ZEbLoadResultMULTI(const ZEB_MULTI* list) {
  if (m_Entries == 0 || m_pResponse == nullptr) return ZEBERR_BUSY;
  const uint16_t* r = m_pResponse;
  const uint32_t total = r[0];
  // The block and its trailer lie in the response buffer.
  if (total + 4 > m_ResponseLength) return ZEBERR_DEVREAD_LEN;
  const uint16_t* trailer = r + total + 1;
  // Sub-blocks start after the length word and two more header words. Each begins with its own
  // length n and takes n + 1 words.
  uint32_t p = total == 0 ? 0 : 3;
  bool any = false;
  uint32_t i = 0;
  for (const ZEB_MULTI* e = list; e != nullptr && i < m_Entries; e = e->next, ++i) {
    const uint32_t n = total == 0 ? 0 : r[p];
    // A sub-block reaching beyond the block is as wrong as a long one.
    const bool outside = total != 0 && p + n > total;
    if (e->type == ZEB_MULTI_DMM) {
      if (n + 1 > kDmmBlockWords || outside) {
        HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "invalid len of response block (%d) : abort", ZEBERR_DEVREAD_LEN);
        return ZEBERR_DEVREAD_LEN;
      }
      uint16_t* copy = m_DmmArea.dmmResponse();
      std::memcpy(copy, r + p, (n + 1) * sizeof(uint16_t));
      // The decoders look for the trailer right behind the data, so the common trailer is appended
      // to each sub-block.
      std::memcpy(copy + n + 1, trailer, 3 * sizeof(uint16_t));
      const int16_t code = ZEbLoadResultDMM(static_cast<const ZEB_DMM*>(e->table), m_DmmArea);
      // An instrument that is still busy does not spoil the results of the others; any other code
      // ends the decoding.
      if (code == 0) {
        any = true;
      } else if (code != ZEBERR_BUSY) {
        HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "ZEbLoadResultDMM failed (%d) : abort", code);
        return code;
      }
    } else if (e->type == ZEB_MULTI_SCOPE) {
      if (n + 1 > m_ScopeArea.expectedLength - 3 || outside) {
        HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "invalid len of response block (%d) : abort", ZEBERR_DEVREAD_LEN);
        return ZEBERR_DEVREAD_LEN;
      }
      // Room for the length word, n data words and the three trailer words, which is the least
      // ZEbLoadResultSCOPE accepts for a block of length n.
      uint16_t* block = allocate<uint16_t>(n + 4);
      if (block == nullptr) {
        HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "can't allocate memory (%d) : abort", ZEBERR_NO_MEMORY);
        return ZEBERR_NO_MEMORY;
      }
      std::memcpy(block, r + p, (n + 1) * sizeof(uint16_t));
      std::memcpy(block + n + 1, trailer, 3 * sizeof(uint16_t));
      m_ScopeArea.response = block;
      m_ScopeArea.responseWords = n + 4;
      const int16_t code = m_pScope->ZEbLoadResultSCOPE(static_cast<const ZEB_SCOPE*>(e->table), m_ScopeArea);
      // The area only borrows the block. The pointer must go before the block is freed, and on the
      // error path as well.
      m_ScopeArea.response = nullptr;
      m_ScopeArea.responseWords = 0;
      std::free(block);
      if (code == 0) {
        any = true;
      } else if (code != ZEBERR_BUSY) {
        HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "ZEbLoadResultSCOPE failed (%d) : abort", code);
        return code;
      }
    }
    p += n + 1;
  }
  // One finished instrument is enough for success; busy is returned only when none delivered.
  return any ? 0 : ZEBERR_BUSY;
}

// Holds the API mutex throughout. multiActive is raised only after the device has accepted the
// order, so a failed setup can be repeated without a reset.
int16_t CZEbMULTI::ZEbSetupMULTI(const ZEB_MULTI* list) {
  CZeCall call(HLOG_ZELIB, "CZEbMULTI::ZEbSetupMULTI", &m_pZelib->getApiMutex());
  if (call.failed()) return call.lockResult();
  ZEbDumpMULTI(list, 1);
  if (m_pStatus->multiActive != 0) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "missing reset for multi (%d) : abort", ZEBERR_PROTO);
    return call.Return(ZEBERR_PROTO);
  }
  if (list == nullptr) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "GT-Pointer is NULL (%d) : abort", ZEBERR_BUFFP);
    return call.Return(ZEBERR_BUFFP);
  }
  if (const int16_t r = ZEbLoadMULTI(list); r != 0) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "ZEbLoadMULTI failed (%d) : abort", r);
    return call.Return(r);
  }
  if (const int16_t r = m_pDev->ZEbSetup(m_pOrder, m_SetupResponse, 6); r != 0) {
    freeBuffers();
    HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "ZEbSetup failed (%d) : abort", r);
    return call.Return(r);
  }
  // Word 4 is the mode word of the first block: two header words, then word 2 of the block. Its
  // bit 0 asks for asynchronous operation.
  m_pStatus->async = m_pOrder[4] & 0x0001;
  m_pStatus->continuous = 0;
  m_pStatus->multiActive = 1;
  return call.Return(0);
}

// A busy answer is not an error for the caller: the call returns 0 and sets continuous. While that
// is set, the next read sends the same update order again and does not look at changes in the
// tables.
int16_t CZEbMULTI::ZEbReadMULTI(const ZEB_MULTI* list) {
  CZeCall call(HLOG_ZELIB, "CZEbMULTI::ZEbReadMULTI");
  m_pStatus->updatePending = 0;
  if (m_pStatus->multiActive == 0) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "missing ZEbSetupMULTI before ZEbReadMULTI (%d) : abort", ZEBERR_PROTO);
    return call.Return(ZEBERR_PROTO);
  }
  // Tells whether the order just built changes the mode to the given one. The code is tested first
  // because a short order leaves old blocks, and so an old mode word, in the buffer.
  const auto changedMode = [this](bool async) {
    return m_pUpdate[1] == ZEB_ORD_MULTI_CHANGE && ((m_pUpdate[4] & 0x0001) != 0) == async;
  };
  if (m_pStatus->continuous == 0) {
    if (const int16_t r = ZEbUpdateMULTI(list); r != 0) {
      HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "ZEbUpdateMULTI failed (%d) : abort", r);
      return call.Return(r);
    }
    // The flag rises before the read and falls only after a read that went through, so it is 1
    // during the exchange in both directions of a mode change.
    if (changedMode(true)) m_pStatus->async = 1;
  }
  if (const int16_t r = m_pDev->ZEbRead(m_pUpdate, m_pResponse, m_ResponseLength); r != 0) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "ZEbRead failed (%d) : abort", r);
    return call.Return(r);
  }
  const int16_t r = ZEbLoadResultMULTI(list);
  if (r == ZEBERR_BUSY) {
    m_pStatus->continuous = 1;
  } else if (r != 0) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "ZEbLoadResultMULTI failed (%d) : abort", r);
    return call.Return(r);
  } else {
    m_pStatus->continuous = 0;
  }
  if (changedMode(false)) m_pStatus->async = 0;
  ZEbDumpMULTI(list, 2);
  return call.Return(0);
}

// The device is reset first. If that fails, the buffers and multiActive stay as they were and the
// reset can be called again.
int16_t CZEbMULTI::ZEbResetMULTI() {
  CZeCall call(HLOG_ZELIB, "CZEbMULTI::ZEbResetMULTI", &m_pZelib->getApiMutex());
  if (call.failed()) return call.lockResult();
  if (const int16_t r = m_pDev->ZEbReset(m_ResetOrder, m_ResetResponse, 6); r != 0) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "ZEbReset failed (%d) : abort", r);
    return call.Return(r);
  }
  freeBuffers();
  m_pStatus->continuous = 0;
  m_pStatus->multiActive = 0;
  return call.Return(0);
}

int16_t CZEbREMOTE::ZEbSetupREMOTE() {
  return run("CZEbREMOTE::ZEbSetupREMOTE", m_SetupOrder, m_SetupResponse, true);
}

int16_t CZEbREMOTE::ZEbResetREMOTE() {
  return run("CZEbREMOTE::ZEbResetREMOTE", m_ResetOrder, m_ResetResponse, false);
}

// Common course of both remote calls: send the order, read the answer, permit the key.
// remoteActive changes only after all three steps, so a failure keeps the former state. Only setup
// is refused when the remote function is already active; a reset is accepted at any time the
// instruments are idle.
int16_t CZEbREMOTE::run(const char* name, const uint16_t* order, uint16_t* response, bool setup) {
  CZeCall call(HLOG_ZELIB, name, &m_pZelib->getApiMutex());
  if (call.failed()) return call.lockResult();
  if (setup && m_pStatus->remoteActive != 0) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "missing reset for remote (%d) : abort", ZEBERR_PROTO);
    return call.Return(ZEBERR_PROTO);
  }
  if (m_pStatus->dmmActive != 0 || m_pStatus->scopeActive != 0 || m_pStatus->multiActive != 0) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "%s requires resetted devices (dmm,scope,multi) (%d) : abort",
               setup ? "RemoteSetup" : "ResetSetup", ZEBERR_PROTO);
    return call.Return(ZEBERR_PROTO);
  }
  m_pStatus->setupOrReset = 1;
  if (const int16_t r = m_pDev->ZebOrderDEV(order); r != 0) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "ZebOrderDEV failed (%d) : abort", r);
    return call.Return(r);
  }
  if (const int16_t r = m_pDev->ZebReadDEV(response, 6); r != 0) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "ZebReadDEV failed (%d) : abort", r);
    return call.Return(r);
  }
  if (const int16_t r = m_pDev->ZebPermitKeyDEV(); r != 0) {
    HALDEN_LOG(HLOG_ZELIB, HLOG_ERROR, "ZebPermitKeyDEV failed (%d) : abort", r);
    return call.Return(r);
  }
  m_pStatus->remoteActive = setup ? 1 : 0;
  return call.Return(0);
}
