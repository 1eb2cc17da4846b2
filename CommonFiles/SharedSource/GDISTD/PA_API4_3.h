// The platform-adapter binding of the 4.3 generation: the same 33 functions
// resolved by name with interface version 0x403, failure lines prefixed
// "CPA_API4_3::". Driver classes that call the adapter through an instance
// of their own derive from it.
#pragma once

#include "PA_API4.h"

class CPA_API4_3 : public CPA_API4 {
 public:
  using CPA_API4::CPA_API4;
};
