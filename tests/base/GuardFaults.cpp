/*
 * Raises one kind of fault per function. The operands are volatile globals, so the compiler cannot
 * work out the null or the zero beforehand and drop or replace the faulting operation.
 */
#include "GuardFaults.h"

#include <fenv.h>

#include <stdexcept>

#define GUARD_FAULT __attribute__((noinline, no_sanitize("address", "undefined")))

namespace guardfaults {

namespace {
int* volatile g_null = nullptr;
volatile int g_zero = 0;
volatile double g_zeroDouble = 0.0;
volatile int g_neverReached = -1;
}  // namespace

GUARD_FAULT int ReadNull() {
  return *static_cast<volatile int*>(g_null);
}

GUARD_FAULT void WriteNull() {
  *static_cast<volatile int*>(g_null) = 1;
}

GUARD_FAULT int DivideByZero(int numerator) {
  return numerator / g_zero;
}

GUARD_FAULT double FloatDivideByZero(double numerator) {
  // By default this division just yields infinity; unmasking the exception makes the processor
  // trap.
  feenableexcept(FE_DIVBYZERO);
  return numerator / g_zeroDouble;
}

GUARD_FAULT void IllegalInstruction() {
  __asm__ volatile("ud2");
}

GUARD_FAULT void Breakpoint() {
  __asm__ volatile("int3");
}

GUARD_FAULT int Recurse(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth == g_neverReached) {
    return 0;
  }
  // Adding after the call keeps every frame alive, so each level uses over 1024 bytes of stack.
  return Recurse(depth + 1) + frame[0];
}

GUARD_FAULT void ThrowCpp() {
  throw std::runtime_error("driver threw");
}

}  // namespace guardfaults
