// Symbol visibility for the deliverables. Everything is built hidden; only
// what is marked here leaves a shared library.
#pragma once

#define GDI_EXPORT __attribute__((visibility("default")))
#define GDI_EXTERN_C extern "C" GDI_EXPORT
