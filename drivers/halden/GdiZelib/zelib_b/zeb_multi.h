// The combined measurement of up to two multimeter functions and one scope
// in one order, and the push-button remote function.
#pragma once

#include <cstdint>

#include "zeb_scope.h"

// One entry of a multi list (owned by the caller).
struct ZEB_MULTI {
  int32_t type;  // 1 a ZEB_DMM, 2 a ZEB_SCOPE
  void* table;
  ZEB_MULTI* next;
};

inline constexpr int32_t ZEB_MULTI_DMM = 1;
inline constexpr int32_t ZEB_MULTI_SCOPE = 2;

class CZEbMULTI : public CZEbPart {
 public:
  CZEbMULTI(CZelib* zelib, CZebDev* device, CZEbDMM* dmm, CZEbSCOPE* scope, ZeDeviceStatus* status);
  virtual ~CZEbMULTI();
  CZEbMULTI(const CZEbMULTI&) = delete;
  CZEbMULTI& operator=(const CZEbMULTI&) = delete;

  int16_t ZEbSetupMULTI(const ZEB_MULTI* list);
  // Runs without the API mutex.
  int16_t ZEbReadMULTI(const ZEB_MULTI* list);
  int16_t ZEbResetMULTI();

  int16_t ZEbLoadMULTI(const ZEB_MULTI* list);
  int16_t ZEbUpdateMULTI(const ZEB_MULTI* list);
  int16_t ZEbLoadResultMULTI(const ZEB_MULTI* list);
  void freeBuffers();

  const uint16_t* getOrder() const { return m_pOrder; }
  uint32_t getOrderLength() const { return m_OrderLength; }
  const uint16_t* getUpdate() const { return m_pUpdate; }
  uint32_t getResponseLength() const { return m_ResponseLength; }

 private:
  // The entries of the list as loaded, at most three.
  static constexpr uint32_t kMaxEntries = 3;

  CZEbDMM* m_pDmm;
  CZEbSCOPE* m_pScope;
  ZEB_MULTI m_First{};
  ZEB_SIGNAL_COPY* m_pSignals = nullptr;   // one per multimeter entry
  ZEB_SCOPE* m_pScopeCopies = nullptr;     // one per scope entry
  ZEB_SCOPE_RESULT* m_pScopeResults = nullptr;
  ZEB_MULTI* m_pEntries = nullptr;         // one per entry
  ZeOrderArea m_DmmArea{};
  uint16_t* m_pOrder = nullptr;
  uint32_t m_OrderLength = 0;
  uint16_t m_SetupResponse[6] = {};
  uint16_t* m_pUpdate = nullptr;
  uint32_t m_UpdateLength = 0;
  uint16_t* m_pResponse = nullptr;
  uint32_t m_ResponseLength = 0;
  uint16_t m_ResetOrder[2] = {1, ZEB_ORD_MULTI_RESET};
  uint16_t m_ResetResponse[6] = {};
  ZeOrderArea m_ScopeArea{};
  uint32_t m_Entries = 0;
  uint32_t m_DmmEntries = 0;
  uint32_t m_ScopeEntries = 0;
};

class CZEbREMOTE : public CZEbPart {
 public:
  using CZEbPart::CZEbPart;

  // Arms and disarms the push button; both need the instruments idle.
  int16_t ZEbSetupREMOTE();
  int16_t ZEbResetREMOTE();

 private:
  int16_t run(const char* name, const uint16_t* order, uint16_t* response, bool setup);

  uint16_t m_SetupOrder[2] = {1, ZEB_ORD_REMOTE_SETUP};
  uint16_t m_SetupResponse[6] = {};
  uint16_t m_ResetOrder[2] = {1, ZEB_ORD_REMOTE_RESET};
  uint16_t m_ResetResponse[6] = {};
};
