/*
 * Forwards channel calls through three atomic function pointers, so that logging threads can run
 * while the entries are being installed.
 */
#include "DebugChannel.h"

#include <atomic>

namespace {

std::atomic<uint32_t (*)(const char*)> g_open{nullptr};
std::atomic<void (*)(uint32_t)> g_close{nullptr};
std::atomic<void (*)(uint32_t, const char*)> g_write{nullptr};

}  // namespace

void SetDebugChannelEntries(const TDebugChannelEntries& entries) {
  // Open is stored last: on the first installation, a thread that loads it also sees write and
  // close, and can use the channel it gets.
  g_write.store(entries.write, std::memory_order_release);
  g_close.store(entries.close, std::memory_order_release);
  g_open.store(entries.open, std::memory_order_release);
}

uint32_t DebugChannelOpen(const char* name) {
  const auto open = g_open.load(std::memory_order_acquire);
  return open != nullptr ? open(name) : 0;
}

void DebugChannelClose(uint32_t channel) {
  if (const auto close = g_close.load(std::memory_order_acquire)) {
    close(channel);
  }
}

void DebugChannelWrite(uint32_t channel, const char* line) {
  if (const auto write = g_write.load(std::memory_order_acquire)) {
    write(channel, line);
  }
}
