// Code that faults on purpose, for the signal-guard tests. It is built
// without sanitizer checks, as foreign driver code would be, so that the
// processor raises the fault rather than a sanitizer reporting it first.
#pragma once

#include <cstdint>

namespace guardfaults {

int ReadNull();
void WriteNull();
int DivideByZero(int numerator);
double FloatDivideByZero(double numerator);
void IllegalInstruction();
void Breakpoint();
int Recurse(int depth);
void ThrowCpp();

}  // namespace guardfaults
