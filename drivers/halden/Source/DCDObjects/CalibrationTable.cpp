/*
 * Decides whether a channel setting needs a new calibration, by comparing it with the setting
 * remembered in a slot of its socket's record and by the record's age. remember fills the slot and
 * stamps the record, and needsCalibration reads both. The age belongs to the record as a whole,
 * not to a slot. Slots and stamp are guarded by the record's own lock, while the map is filled in
 * the constructor and only read afterwards.
 */
#include "CalibrationTable.h"

#include <cstring>

#include "PA_API4.h"

namespace {

// Ze codes of the settings the table tracks.
constexpr int32_t kResistance = 3;
constexpr int32_t kUrdiInput = 23;
constexpr int32_t kGround = 5;

bool lowResistanceRange(int32_t range) { return range == 40 || range == 41; }

bool isSocket(const CCalibrationRecord& r, const char* name) { return r.m_Socket == name; }

// The slot a setting of this kind lives in, or null.
ZEB_SIGNAL* slotOf(CCalibrationRecord& r, int32_t kind, const ZEB_SIGNAL& record) {
  // Callers hold the record's lock, since the pointer leads into it. The setting itself picks the
  // slot: scope channel 1..4, leaving element 0 unused, or multimeter coupling 0..5.
  if (kind == 1 || kind == 3) {
    return record.channel >= 1 && record.channel <= 4 ? &r.m_Scope[record.channel] : nullptr;
  }
  if (kind == 2) {
    return record.coupling >= 0 && record.coupling <= 5 ? &r.m_Dmm[record.coupling] : nullptr;
  }
  return nullptr;
}

// Takes the lock itself, so the caller must not hold it.
void clearRecord(CCalibrationRecord& r) {
  std::lock_guard<std::mutex> guard(r.m_Lock);
  for (ZEB_SIGNAL& s : r.m_Dmm) s = ZEB_SIGNAL{};
  for (ZEB_SIGNAL& s : r.m_Scope) s = ZEB_SIGNAL{};
  r.m_Stored = PA_TIME{};
}

PA_TIME now() {
  PA_TIME t{};
  GetPA().os_time(&t);
  return t;
}

// A function-local static is built once, even when two threads get here together, and outlives the
// tables that keep pointers to it.
CCalibrationRecord& urdiRecord() {
  static CCalibrationRecord record("URDI");
  return record;
}

CCalibrationRecord& szRecord() {
  static CCalibrationRecord record("SZ");
  return record;
}

}  // namespace

CCalibrationTable::CCalibrationTable() {
  m_Records["URDI"] = &urdiRecord();
  m_Records["SZ"] = &szRecord();
}

CCalibrationRecord* CCalibrationTable::find(const char* socket) const {
  if (socket == nullptr) return nullptr;
  auto it = m_Records.find(socket);
  return it != m_Records.end() ? it->second : nullptr;
}

bool CCalibrationTable::needsCalibration(const char* socket, int32_t kind, const ZEB_SIGNAL& record) {
  CCalibrationRecord* r = find(socket);
  if (r == nullptr || kind == 0) return false;
  const bool urdi = isSocket(*r, "URDI") && record.function == kResistance && lowResistanceRange(record.range);
  const bool sz = isSocket(*r, "SZ") && record.coupling != kGround;
  if (!urdi && !sz) return false;
  if (record.coupling == kGround) return false;
  std::lock_guard<std::mutex> guard(r->m_Lock);
  const ZEB_SIGNAL* slot = slotOf(*r, kind, record);
  if (slot == nullptr) return false;
  if (kind == 2) {
    if (record.source == kUrdiInput && record.function == kResistance) {
      // An empty slot has range 0 and so counts as not low. A slot holding range 42 calls for
      // calibration when 40 is asked for; one holding 40 also serves 41, subject to the age.
      if (lowResistanceRange(record.range) && !lowResistanceRange(slot->range)) return true;
    } else if (sz && slot->source != record.source) {
      return true;  // another current-clamp type
    }
  } else if (sz && slot->channel != record.channel) {
    return true;
  }
  if (r->m_Stored.seconds == 0 && r->m_Stored.microseconds == 0) return true;
  const PA_TIME t = now();
  // Exactly 3600 seconds still hold, 3601 do not. Widening first keeps the difference signed: a
  // stored time ahead of the clock gives a negative age and no new calibration.
  return static_cast<int64_t>(t.seconds) - static_cast<int64_t>(r->m_Stored.seconds) > kCalibrationValiditySeconds;
}

bool CCalibrationTable::remember(const char* socket, int32_t kind, const ZEB_SIGNAL& record) {
  CCalibrationRecord* r = find(socket);
  if (r == nullptr) return false;
  // Must come before the lock below: clearing locks each record in turn, this one included, and
  // std::mutex is not recursive.
  if (kind == 1) clearScopeSlotAll(record.channel);
  const bool stored = (isSocket(*r, "URDI") && record.function == kResistance) || isSocket(*r, "SZ");
  if (!stored) return false;
  std::lock_guard<std::mutex> guard(r->m_Lock);
  ZEB_SIGNAL* slot = slotOf(*r, kind, record);
  if (slot != nullptr) *slot = record;
  r->m_Stored = now();
  return slot != nullptr;
}

bool CCalibrationTable::forget(const char* socket) {
  CCalibrationRecord* r = find(socket);
  if (r == nullptr) return false;
  clearRecord(*r);
  return true;
}

bool CCalibrationTable::forgetSlot(const char* socket, int32_t kind, const ZEB_SIGNAL& record) {
  CCalibrationRecord* r = find(socket);
  if (r == nullptr) return false;
  std::lock_guard<std::mutex> guard(r->m_Lock);
  ZEB_SIGNAL* slot = slotOf(*r, kind, record);
  if (slot == nullptr) return false;
  *slot = ZEB_SIGNAL{};
  return true;
}

bool CCalibrationTable::clearScopeSlot(const char* socket, int32_t index) {
  CCalibrationRecord* r = find(socket);
  if (r == nullptr || index < 1 || index > 4) return false;
  std::lock_guard<std::mutex> guard(r->m_Lock);
  r->m_Scope[index] = ZEB_SIGNAL{};
  return true;
}

bool CCalibrationTable::clearScopeSlotAll(int32_t index) {
  if (index < 1 || index > 4) return false;
  for (auto& [name, r] : m_Records) clearScopeSlot(name.c_str(), index);
  return true;
}

bool CCalibrationTable::clearAll() {
  for (auto& [name, r] : m_Records) clearRecord(*r);
  return true;
}
