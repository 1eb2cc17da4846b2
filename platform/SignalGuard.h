// The signal guard: the stand-in for structured exception handling.
//
// Code that must survive a crash of foreign code (a call into a driver, a
// read of memory a driver wrote) runs as a guarded call. A SIGSEGV, SIGBUS,
// SIGFPE, SIGILL or SIGTRAP raised on the calling thread while the call runs
// returns from the call (siglongjmp) with the equivalent Windows exception
// code and a record of the fault; a C++ exception leaving the call is caught
// and reported as a C++ exception code. Frames between the guarded call and
// the fault are abandoned without running their destructors.
//
// The handlers are installed on first use and chain to the handlers that
// were installed before them (a sanitizer's, the JVM's): a signal raised
// outside a guarded call takes the path it would have taken without the
// guard, so a crash there still ends the process. Every thread that runs a
// guarded call gets an alternate signal stack (unless it has one already),
// so that a stack overflow inside the call is caught as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace platform {

// The Windows exception codes that the guard produces.
inline constexpr uint32_t kExceptionGuardPageViolation = 0x80000001u;
inline constexpr uint32_t kExceptionDatatypeMisalignment = 0x80000002u;
inline constexpr uint32_t kExceptionBreakpoint = 0x80000003u;
inline constexpr uint32_t kExceptionSingleStep = 0x80000004u;
inline constexpr uint32_t kExceptionAccessViolation = 0xC0000005u;
inline constexpr uint32_t kExceptionInPageError = 0xC0000006u;
inline constexpr uint32_t kExceptionInvalidHandle = 0xC0000008u;
inline constexpr uint32_t kExceptionIllegalInstruction = 0xC000001Du;
inline constexpr uint32_t kExceptionNoncontinuable = 0xC0000025u;
inline constexpr uint32_t kExceptionInvalidDisposition = 0xC0000026u;
inline constexpr uint32_t kExceptionArrayBoundsExceeded = 0xC000008Cu;
inline constexpr uint32_t kExceptionFloatDenormalOperand = 0xC000008Du;
inline constexpr uint32_t kExceptionFloatDivideByZero = 0xC000008Eu;
inline constexpr uint32_t kExceptionFloatInexactResult = 0xC000008Fu;
inline constexpr uint32_t kExceptionFloatInvalidOperation = 0xC0000090u;
inline constexpr uint32_t kExceptionFloatOverflow = 0xC0000091u;
inline constexpr uint32_t kExceptionFloatStackCheck = 0xC0000092u;
inline constexpr uint32_t kExceptionFloatUnderflow = 0xC0000093u;
inline constexpr uint32_t kExceptionIntegerDivideByZero = 0xC0000094u;
inline constexpr uint32_t kExceptionIntegerOverflow = 0xC0000095u;
inline constexpr uint32_t kExceptionPrivilegedInstruction = 0xC0000096u;
inline constexpr uint32_t kExceptionStackOverflow = 0xC00000FDu;
// A C++ exception that left the guarded call.
inline constexpr uint32_t kExceptionCppException = 0xE06D7363u;

inline constexpr uint32_t kMaximumExceptionParameters = 15;
inline constexpr uint32_t kFaultRegisterCount = 22;

// The names of FaultRecord::registers, in the order of the crash lines:
// debug registers, segment registers, general registers, instruction
// pointer, flags, stack pointer. The processor runs in 64-bit mode, so the
// general registers carry their 64-bit names ("Rdi" for "Edi"); the debug
// registers and the segments ES and DS cannot be read here and stay 0.
extern const char* const kFaultRegisterNames[kFaultRegisterCount];

// What a fault inside a guarded call leaves behind, laid out like the
// exception record and processor context of the design.
struct FaultRecord {
  uint32_t exceptionCode;      // Windows exception code
  uint32_t exceptionFlags;     // always 0: every fault here is reported, none is continued
  uintptr_t exceptionAddress;  // the instruction that faulted
  uint32_t numberParameters;
  // For an access violation, an in-page error and a stack overflow: [0] 0 for
  // a read, 1 for a write, 8 for an instruction fetch; [1] the address.
  uintptr_t exceptionInformation[kMaximumExceptionParameters];
  int signalNumber;        // 0 for a C++ exception
  int signalCode;          // si_code of the signal
  uintptr_t faultAddress;  // si_addr of the signal
  uint64_t registers[kFaultRegisterCount];
};

// The coordinator code of an exception code: -2000 for an access violation
// through -2021 for an invalid handle; -1999 for every other code; 0 for 0.
int16_t MapExceptionCode(uint32_t exceptionCode) noexcept;

using GuardedFunction = void (*)(void* context);

// Runs function(context) as a guarded call. Returns 0 when it returned
// normally, otherwise the exception code of the fault, which is also
// described in *record when record is not null. Guarded calls may nest;
// a fault belongs to the innermost one.
uint32_t GuardedCall(GuardedFunction function, void* context, FaultRecord* record = nullptr) noexcept;

// Runs a callable as a guarded call.
template <typename F>
uint32_t Guarded(F&& callable, FaultRecord* record = nullptr) noexcept {
  using Callable = std::remove_reference_t<F>;
  return GuardedCall([](void* context) { (*static_cast<Callable*>(context))(); },
                     const_cast<void*>(static_cast<const void*>(&callable)), record);
}

// Installs the guard's handlers (once per process). GuardedCall does this
// itself; calling it earlier fixes the point at which the guard joins the
// chain of handlers. False when a handler could not be installed.
bool InstallSignalGuard() noexcept;

// Gives the calling thread an alternate signal stack when it has none of a
// usable size; the stack is released when the thread ends. GuardedCall does
// this itself.
bool PrepareGuardedThread() noexcept;

// True while the calling thread runs inside a guarded call.
bool IsInGuardedCall() noexcept;

}  // namespace platform
