#include "SignalGuard.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

namespace platform {

const char* const kFaultRegisterNames[kFaultRegisterCount] = {
    "Dr0", "Dr1", "Dr2", "Dr3", "Dr6", "Dr7", "SegGs", "SegFs", "SegEs",  "SegDs", "Rdi",
    "Rsi", "Rbx", "Rdx", "Rcx", "Rax", "Rbp", "Rip",   "SegCs", "EFlags", "Rsp",   "SegSs"};

int16_t MapExceptionCode(uint32_t exceptionCode) noexcept {
  switch (exceptionCode) {
    case 0:
      return 0;
    case kExceptionAccessViolation:
      return -2000;
    case kExceptionBreakpoint:
      return -2001;
    case kExceptionDatatypeMisalignment:
      return -2002;
    case kExceptionSingleStep:
      return -2003;
    case kExceptionArrayBoundsExceeded:
      return -2004;
    case kExceptionFloatDenormalOperand:
      return -2005;
    case kExceptionFloatDivideByZero:
      return -2006;
    case kExceptionFloatInexactResult:
      return -2007;
    case kExceptionFloatInvalidOperation:
      return -2008;
    case kExceptionFloatOverflow:
      return -2009;
    case kExceptionFloatStackCheck:
      return -2010;
    case kExceptionFloatUnderflow:
      return -2011;
    case kExceptionIntegerDivideByZero:
      return -2012;
    case kExceptionIntegerOverflow:
      return -2013;
    case kExceptionPrivilegedInstruction:
      return -2014;
    case kExceptionNoncontinuable:
      return -2015;
    case kExceptionInPageError:
      return -2016;
    case kExceptionIllegalInstruction:
      return -2017;
    case kExceptionStackOverflow:
      return -2018;
    case kExceptionInvalidDisposition:
      return -2019;
    case kExceptionGuardPageViolation:
      return -2020;
    case kExceptionInvalidHandle:
      return -2021;
    default:
      return -1999;
  }
}

namespace {

constexpr int kGuardedSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};
constexpr int kSignalSlots = 32;

// A fault this close to the stack pointer is the stack running into its
// guard: below it by at most what one frame may touch ahead of moving the
// pointer, above it by at most one large frame.
constexpr uintptr_t kStackOverflowBelow = 64u * 1024u;
constexpr uintptr_t kStackOverflowAbove = 1024u * 1024u;

// An alternate stack that a thread already has (a sanitizer gives every
// thread one) is used when it is at least this large.
constexpr size_t kMinimumUsableAltStack = 32u * 1024u;
constexpr size_t kAltStackSize = 256u * 1024u;

struct GuardRegion {
  sigjmp_buf env;
  GuardRegion* previous;
  FaultRecord fault;
};

// Read in the signal handler: initial-exec TLS needs no allocation there.
__thread GuardRegion* t_region __attribute__((tls_model("initial-exec"))) = nullptr;

struct sigaction g_previous[kSignalSlots];
std::once_flag g_installOnce;
bool g_installed = false;

uint32_t Classify(int signal, int code, uintptr_t address, uintptr_t stackPointer) noexcept {
  switch (signal) {
    case SIGSEGV:
      if (stackPointer != 0 && address + kStackOverflowBelow >= stackPointer &&
          address <= stackPointer + kStackOverflowAbove) {
        return kExceptionStackOverflow;
      }
      return kExceptionAccessViolation;
    case SIGBUS:
      return code == BUS_ADRALN ? kExceptionDatatypeMisalignment : kExceptionInPageError;
    case SIGFPE:
      switch (code) {
        case FPE_INTDIV:
          return kExceptionIntegerDivideByZero;
        case FPE_INTOVF:
          return kExceptionIntegerOverflow;
        case FPE_FLTDIV:
          return kExceptionFloatDivideByZero;
        case FPE_FLTOVF:
          return kExceptionFloatOverflow;
        case FPE_FLTUND:
          return kExceptionFloatUnderflow;
        case FPE_FLTRES:
          return kExceptionFloatInexactResult;
        case FPE_FLTSUB:
          return kExceptionArrayBoundsExceeded;
        default:
          return kExceptionFloatInvalidOperation;
      }
    case SIGILL:
      return (code == ILL_PRVOPC || code == ILL_PRVREG) ? kExceptionPrivilegedInstruction
                                                        : kExceptionIllegalInstruction;
    case SIGTRAP:
      return code == TRAP_TRACE ? kExceptionSingleStep : kExceptionBreakpoint;
    default:
      return 0;
  }
}

void FillRecord(FaultRecord* record, int signal, const siginfo_t* info, const ucontext_t* context) noexcept {
  ::memset(record, 0, sizeof *record);
  record->signalNumber = signal;
  record->signalCode = info->si_code;
  record->faultAddress = reinterpret_cast<uintptr_t>(info->si_addr);

  uint64_t rip = 0;
  uint64_t rsp = 0;
  uint64_t err = 0;
  if (context != nullptr) {
    const greg_t* g = context->uc_mcontext.gregs;
    rip = static_cast<uint64_t>(g[REG_RIP]);
    rsp = static_cast<uint64_t>(g[REG_RSP]);
    err = static_cast<uint64_t>(g[REG_ERR]);
    const uint64_t segments = static_cast<uint64_t>(g[REG_CSGSFS]);  // cs, gs, fs, ss: 16 bits each
    uint64_t* r = record->registers;
    // Dr0..Dr7 (0..5) and SegEs, SegDs (8, 9) stay 0.
    r[6] = (segments >> 16) & 0xFFFFu;  // SegGs
    r[7] = (segments >> 32) & 0xFFFFu;  // SegFs
    r[10] = static_cast<uint64_t>(g[REG_RDI]);
    r[11] = static_cast<uint64_t>(g[REG_RSI]);
    r[12] = static_cast<uint64_t>(g[REG_RBX]);
    r[13] = static_cast<uint64_t>(g[REG_RDX]);
    r[14] = static_cast<uint64_t>(g[REG_RCX]);
    r[15] = static_cast<uint64_t>(g[REG_RAX]);
    r[16] = static_cast<uint64_t>(g[REG_RBP]);
    r[17] = rip;
    r[18] = segments & 0xFFFFu;  // SegCs
    r[19] = static_cast<uint64_t>(g[REG_EFL]);
    r[20] = rsp;
    r[21] = (segments >> 48) & 0xFFFFu;  // SegSs
  }

  record->exceptionCode = Classify(signal, info->si_code, record->faultAddress, static_cast<uintptr_t>(rsp));
  record->exceptionAddress = static_cast<uintptr_t>(rip);
  if (signal == SIGTRAP && info->si_code == SI_KERNEL && rip != 0) {
    // int3 leaves the instruction pointer behind the breakpoint.
    record->exceptionAddress = static_cast<uintptr_t>(rip - 1);
  }
  switch (record->exceptionCode) {
    case kExceptionAccessViolation:
    case kExceptionInPageError:
    case kExceptionStackOverflow:
      record->numberParameters = 2;
      // Page-fault error code: bit 1 a write, bit 4 an instruction fetch.
      record->exceptionInformation[0] = (err & 0x10u) != 0 ? 8u : ((err & 0x2u) != 0 ? 1u : 0u);
      record->exceptionInformation[1] = record->faultAddress;
      break;
    default:
      break;
  }
}

// Passes a signal raised outside every guarded call on to whoever handled it
// before the guard, or to the default action.
void ChainToPrevious(int signal, siginfo_t* info, void* context) noexcept {
  const struct sigaction& previous = g_previous[signal];
  if ((previous.sa_flags & SA_SIGINFO) != 0) {
    if (previous.sa_sigaction != nullptr) {
      previous.sa_sigaction(signal, info, context);
      return;
    }
  } else if (previous.sa_handler == SIG_IGN) {
    // A hardware fault cannot be ignored (it would repeat forever); only a
    // signal someone sent is dropped.
    if (info->si_code <= 0) {
      return;
    }
  } else if (previous.sa_handler != SIG_DFL) {
    previous.sa_handler(signal);
    return;
  }
  // Default action: the signal is blocked while this handler runs, so the
  // raised copy is delivered, with the default disposition, on return.
  struct sigaction fallback;
  ::memset(&fallback, 0, sizeof fallback);
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

void GuardHandler(int signal, siginfo_t* info, void* context) {
  GuardRegion* region = t_region;
  if (region == nullptr || signal <= 0 || signal >= kSignalSlots) {
    ChainToPrevious(signal, info, context);
    return;
  }
  FillRecord(&region->fault, signal, info, static_cast<const ucontext_t*>(context));
  t_region = region->previous;
  // The region was entered without saving the signal mask (that costs a
  // system call per guarded call), so unblock the signal being handled here.
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  siglongjmp(region->env, 1);
}

void InstallOnce() noexcept {
  struct sigaction action;
  ::memset(&action, 0, sizeof action);
  action.sa_sigaction = GuardHandler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  bool ok = true;
  for (int signal : kGuardedSignals) {
    // The previous action is recorded before ours can run.
    struct sigaction previous;
    if (::sigaction(signal, nullptr, &previous) != 0) {
      ok = false;
      continue;
    }
    g_previous[signal] = previous;
    if (::sigaction(signal, &action, nullptr) != 0) {
      ok = false;
    }
  }
  g_installed = ok;
}

// The alternate signal stack that the guard gave the calling thread.
class AltStack {
 public:
  ~AltStack() {
    if (m_memory == nullptr) {
      return;
    }
    stack_t current;
    if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == static_cast<char*>(m_memory) + PageSize()) {
      if ((m_previous.ss_flags & SS_DISABLE) != 0 || m_previous.ss_sp == nullptr) {
        stack_t disable{};
        disable.ss_flags = SS_DISABLE;
        ::sigaltstack(&disable, nullptr);
      } else {
        ::sigaltstack(&m_previous, nullptr);
      }
    }
    ::munmap(m_memory, kAltStackSize + PageSize());
  }

  bool Prepare() noexcept {
    if (m_checked) {
      return m_ready;
    }
    m_checked = true;
    stack_t current;
    if (::sigaltstack(nullptr, &current) != 0) {
      return false;
    }
    if ((current.ss_flags & SS_DISABLE) == 0 && current.ss_size >= kMinimumUsableAltStack) {
      m_ready = true;
      return true;
    }
    const size_t page = PageSize();
    void* memory =
        ::mmap(nullptr, kAltStackSize + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
      return false;
    }
    // The lowest page stays inaccessible, so an overflow of the signal
    // stack itself faults instead of overwriting other memory.
    ::mprotect(memory, page, PROT_NONE);
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(memory) + page;
    stack.ss_size = kAltStackSize;
    if (::sigaltstack(&stack, &m_previous) != 0) {
      ::munmap(memory, kAltStackSize + page);
      return false;
    }
    m_memory = memory;
    m_ready = true;
    return true;
  }

 private:
  static size_t PageSize() noexcept {
    const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<size_t>(size) : 4096u;
  }

  void* m_memory = nullptr;
  stack_t m_previous{};
  bool m_checked = false;
  bool m_ready = false;
};

thread_local AltStack t_altStack;

// Kept apart so that nothing of the caller's frame lives across the jump.
__attribute__((noinline)) uint32_t RunInRegion(GuardRegion* region, GuardedFunction function,
                                               void* context) noexcept {
  if (sigsetjmp(region->env, 0) != 0) {
    // The handler has already left the region.
    return region->fault.exceptionCode;
  }
  t_region = region;
  try {
    function(context);
  } catch (...) {
    t_region = region->previous;
    ::memset(&region->fault, 0, sizeof region->fault);
    region->fault.exceptionCode = kExceptionCppException;
    return kExceptionCppException;
  }
  t_region = region->previous;
  return 0;
}

}  // namespace

bool InstallSignalGuard() noexcept {
  std::call_once(g_installOnce, InstallOnce);
  return g_installed;
}

bool PrepareGuardedThread() noexcept {
  return t_altStack.Prepare();
}

bool IsInGuardedCall() noexcept {
  return t_region != nullptr;
}

uint32_t GuardedCall(GuardedFunction function, void* context, FaultRecord* record) noexcept {
  if (function == nullptr) {
    return 0;
  }
  InstallSignalGuard();
  PrepareGuardedThread();
  GuardRegion region;
  region.previous = t_region;
  const uint32_t code = RunInRegion(&region, function, context);
  if (record != nullptr) {
    if (code != 0) {
      *record = region.fault;
    } else {
      ::memset(record, 0, sizeof *record);
    }
  }
  return code;
}

}  // namespace platform
