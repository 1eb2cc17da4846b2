// Thread identity of the calling thread.
#pragma once

#include <cstdint>

namespace platform {

// The kernel thread id (gettid) of the calling thread; never 0.
uint32_t CurrentThreadId() noexcept;

}  // namespace platform
