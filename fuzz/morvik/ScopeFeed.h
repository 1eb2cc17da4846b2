// Scope packets of the input handed to a channel prepared for a data stream
// (free-running, 1000 Hz) on a virtual device of module 5000 against the
// simulated module, and converted by the channel's measurement-cycle report.
#pragma once

#include <cstddef>
#include <cstdint>

void FeedScopePackets(const uint8_t* data, size_t size);
