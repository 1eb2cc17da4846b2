// A wait for what another thread (a driver's, the adapter's) makes true.
#pragma once

#include <chrono>
#include <thread>

namespace gditest {

// Polls the condition until it holds; false when the limit passed first.
template <class Condition>
bool WaitUntil(Condition condition, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace gditest
