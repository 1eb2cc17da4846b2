/*
 * Loads a driver library at run time, hands it callbacks that record what it reports, and lets a
 * test wait for those reports. Load must succeed before Attach, which claims one of four global
 * slots and passes the driver the static functions bound to that slot. A callback finds its
 * harness again through the slot number, changes a list or counter under the harness's lock and
 * wakes the waiters. The driver may call back from threads of its own, so the readers and waits
 * take the same lock. ExportedSymbols stands apart and reads the ELF file without loading it.
 */
#include "DriverHarness.h"

#include <dlfcn.h>
#include <elf.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// The callback tables below name their instantiations by hand. A larger count without new entries
// would leave null callbacks at the end of each table.
constexpr int kSlots = 4;
CDriverHarness* g_Slots[kSlots] = {};
// Guards the claiming and giving back of slots, which harnesses on different threads may do at
// once.
std::mutex g_SlotLock;

}  // namespace

// The callbacks carry no context: each harness gets its own set of static
// functions by slot.
template <int N>
struct HarnessSlot {
  // N is fixed at compile time, so a plain function pointer carries the slot number. The struct
  // stays outside the unnamed namespace because the friend declaration in the class names the
  // global template, and that grants access to the private On functions.
  static int16_t Complete(uint32_t jobCO, EXE_ERROR* record) {
    return CDriverHarness::OnComplete(N, jobCO, record);
  }
  static int16_t Accept(uint32_t id, void* data) { return CDriverHarness::OnAccept(N, id, data); }
  static int16_t Report(uint32_t id, void* data) { return CDriverHarness::OnReport(N, id, data); }
};

namespace {

const GDI_FN_COMPLETE kComplete[kSlots] = {&HarnessSlot<0>::Complete, &HarnessSlot<1>::Complete,
                                           &HarnessSlot<2>::Complete, &HarnessSlot<3>::Complete};
const GDI_FN_ACCEPT kAccept[kSlots] = {&HarnessSlot<0>::Accept, &HarnessSlot<1>::Accept,
                                       &HarnessSlot<2>::Accept, &HarnessSlot<3>::Accept};
const GDI_FN_INFOREPORT kReport[kSlots] = {&HarnessSlot<0>::Report, &HarnessSlot<1>::Report,
                                           &HarnessSlot<2>::Report, &HarnessSlot<3>::Report};

}  // namespace

// Load addresses this list by index, so a name and its cast there must move together: index 2 is
// GDI_Cancel here and Cancel there.
const char* const CDriverHarness::kEntryPoints[14] = {"GDI_Abort",
                                                      "GDI_Attach",
                                                      "GDI_Cancel",
                                                      "GDI_Conclude",
                                                      "GDI_CreateCommObject",
                                                      "GDI_CreateFuncObject",
                                                      "GDI_DeleteCommObject",
                                                      "GDI_DeleteFuncObject",
                                                      "GDI_Execute",
                                                      "GDI_Identify",
                                                      "GDI_Initiate",
                                                      "GDI_Read",
                                                      "GDI_Status",
                                                      "GDI_Write"};

CDriverHarness::~CDriverHarness() {
  Unload();
}

bool CDriverHarness::Load(const std::string& path) {
  // Closes a library loaded earlier and gives its slot back, so a second Load needs a new Attach.
  // Recorded completions and counters are kept and go on counting.
  Unload();
  m_Handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m_Handle) {
    // dlerror may return null, and building a std::string from null is undefined, hence the
    // fallback text.
    const char* e = dlerror();
    m_Error = e ? e : "dlopen failed";
    return false;
  }
  // The addresses are collected first and assigned once all fourteen are found, so a library
  // lacking one leaves the members as they were.
  void* entries[14] = {};
  for (int i = 0; i < 14; ++i) {
    entries[i] = dlsym(m_Handle, kEntryPoints[i]);
    if (!entries[i]) {
      m_Error = std::string("missing ") + kEntryPoints[i];
      // Unload does not touch m_Error, so the text naming the missing entry point survives.
      Unload();
      return false;
    }
  }
  Abort = reinterpret_cast<PFN_GDI_Abort>(entries[0]);
  AttachFn = reinterpret_cast<PFN_GDI_Attach>(entries[1]);
  Cancel = reinterpret_cast<PFN_GDI_Cancel>(entries[2]);
  Conclude = reinterpret_cast<PFN_GDI_Conclude>(entries[3]);
  CreateCommObject = reinterpret_cast<PFN_GDI_CreateCommObject>(entries[4]);
  CreateFuncObject = reinterpret_cast<PFN_GDI_CreateFuncObject>(entries[5]);
  DeleteCommObject = reinterpret_cast<PFN_GDI_DeleteCommObject>(entries[6]);
  DeleteFuncObject = reinterpret_cast<PFN_GDI_DeleteFuncObject>(entries[7]);
  Execute = reinterpret_cast<PFN_GDI_Execute>(entries[8]);
  Identify = reinterpret_cast<PFN_GDI_Identify>(entries[9]);
  Initiate = reinterpret_cast<PFN_GDI_Initiate>(entries[10]);
  Read = reinterpret_cast<PFN_GDI_Read>(entries[11]);
  Status = reinterpret_cast<PFN_GDI_Status>(entries[12]);
  Write = reinterpret_cast<PFN_GDI_Write>(entries[13]);
  return true;
}

void CDriverHarness::Unload() {
  // The library is closed before the slot is emptied, so a callback made while dlclose runs still
  // finds this harness.
  if (m_Handle) dlclose(m_Handle);
  m_Handle = nullptr;
  std::lock_guard<std::mutex> guard(g_SlotLock);
  if (m_Slot >= 0) g_Slots[m_Slot] = nullptr;
  m_Slot = -1;
}

int16_t CDriverHarness::Attach() {
  {
    std::lock_guard<std::mutex> guard(g_SlotLock);
    // A harness that already owns a slot keeps it, so attaching twice does not use up a second
    // one.
    if (m_Slot < 0) {
      for (int i = 0; i < kSlots; ++i) {
        if (!g_Slots[i]) {
          g_Slots[i] = this;
          m_Slot = i;
          break;
        }
      }
    }
  }
  // All four slots are taken by other harnesses; the driver is not called.
  if (m_Slot < 0) return -1;
  // The slot is filled before this call because the driver may call back before GDI_Attach
  // returns.
  return AttachFn(kComplete[m_Slot], kAccept[m_Slot], kReport[m_Slot]);
}

template <class Change>
int16_t CDriverHarness::Record(int slot, Change change) {
  CDriverHarness* h = g_Slots[slot];
  if (!h) return -1;
  std::lock_guard<std::mutex> guard(h->m_Lock);
  change(*h);
  // Notified with the lock still held; a waiter tests its condition again once the guard is gone
  // and so sees the change.
  h->m_Changed.notify_all();
  return 0;
}

int16_t CDriverHarness::OnComplete(int slot, uint32_t jobCO, EXE_ERROR* record) {
  return Record(slot, [&](CDriverHarness& h) {
    // The numbers are copied during the callback, so the driver may reuse its record afterwards.
    // The text pointer is not kept.
    h.m_Completions.push_back({jobCO, record->Qual, record->Grade, record->Code});
  });
}

int16_t CDriverHarness::OnAccept(int slot, uint32_t, void*) {
  return Record(slot, [](CDriverHarness& h) { ++h.m_Accepts; });
}

int16_t CDriverHarness::OnReport(int slot, uint32_t, void*) {
  return Record(slot, [](CDriverHarness& h) { ++h.m_Reports; });
}

std::vector<CDriverHarness::Completion> CDriverHarness::Completions() {
  // Returns a copy made under the lock, as a callback may grow the vector while the caller walks
  // through its result.
  std::lock_guard<std::mutex> guard(m_Lock);
  return m_Completions;
}

int CDriverHarness::Accepts() {
  std::lock_guard<std::mutex> guard(m_Lock);
  return m_Accepts;
}

int CDriverHarness::Reports() {
  std::lock_guard<std::mutex> guard(m_Lock);
  return m_Reports;
}

template <class Pred>
bool CDriverHarness::WaitFor(int timeoutMs, Pred pred) {
  std::unique_lock<std::mutex> guard(m_Lock);
  // The condition is tested before the first wait and again at the timeout, so the answer is its
  // last value and spurious wakeups do no harm.
  return m_Changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), pred);
}

bool CDriverHarness::WaitForCompletions(size_t count, int timeoutMs) {
  // Counts everything recorded since the harness was made, not since this call. With two
  // completions recorded, a count of 2 returns at once and a count of 3 waits for one more.
  return WaitFor(timeoutMs, [&] { return m_Completions.size() >= count; });
}

bool CDriverHarness::WaitForAccepts(int count, int timeoutMs) {
  return WaitFor(timeoutMs, [&] { return m_Accepts >= count; });
}

bool CDriverHarness::WaitForReports(int count, int timeoutMs) {
  return WaitFor(timeoutMs, [&] { return m_Reports >= count; });
}

std::vector<std::string> ExportedSymbols(const std::string& path) {
  std::vector<std::string> names;
  std::ifstream in(path, std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that cannot be opened reads as empty and ends here too, with an empty list.
  if (file.size() < sizeof(Elf64_Ehdr)) return names;
  Elf64_Ehdr eh;
  std::memcpy(&eh, file.data(), sizeof(eh));
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return names;
  auto section = [&](size_t i) {
    Elf64_Shdr sh;
    // Copied out rather than cast, since an offset in a byte buffer need not be aligned for the
    // ELF structures.
    std::memcpy(&sh, file.data() + eh.e_shoff + i * eh.e_shentsize, sizeof(sh));
    return sh;
  };
  for (size_t i = 0; i < eh.e_shnum; ++i) {
    Elf64_Shdr sh = section(i);
    if (sh.sh_type != SHT_DYNSYM) continue;
    // For a dynamic symbol table, sh_link holds the index of the section with its names.
    Elf64_Shdr strings = section(sh.sh_link);
    // Compares the end of the entry with the section size, so a cut-off last entry is not read.
    // With entries of 24 bytes, a size of 72 gives the offsets 0, 24 and 48.
    for (size_t off = 0; off + sizeof(Elf64_Sym) <= sh.sh_size; off += sizeof(Elf64_Sym)) {
      Elf64_Sym sym;
      std::memcpy(&sym, file.data() + sh.sh_offset + off, sizeof(sym));
      unsigned bind = ELF64_ST_BIND(sym.st_info);
      // Undefined symbols are imports. Local, hidden and nameless ones are no exports either, and
      // the reserved entry at index 0 drops out here as undefined.
      if (sym.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK) ||
          ELF64_ST_VISIBILITY(sym.st_other) != STV_DEFAULT || sym.st_name == 0)
        continue;
      names.emplace_back(file.data() + strings.sh_offset + sym.st_name);
    }
  }
  return names;
}
