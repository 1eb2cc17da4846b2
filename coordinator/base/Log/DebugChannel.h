// The debug channels of the platform adapter, as the coordinator's logs use
// them. The engine binds the adapter and installs its three channel
// wrappers here when it is loaded; until then no channel opens.
#pragma once

#include <cstdint>

#include "GdiExport.h"

struct TDebugChannelEntries {
  uint32_t (*open)(const char* name);  // a channel handle, 0 on failure
  void (*close)(uint32_t channel);
  void (*write)(uint32_t channel, const char* line);
};

GDI_EXPORT void SetDebugChannelEntries(const TDebugChannelEntries& entries);

// 0 when no open entry is installed.
GDI_EXPORT uint32_t DebugChannelOpen(const char* name);
// Both do nothing when their entry is not installed.
GDI_EXPORT void DebugChannelClose(uint32_t channel);
GDI_EXPORT void DebugChannelWrite(uint32_t channel, const char* line);
