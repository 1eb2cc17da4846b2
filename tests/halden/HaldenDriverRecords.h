// What the Halden driver library takes and gives at its entry points, as
// the coordinator lays it out: the packed records of the device object and
// the channels, the member and operation numbers, the state values, and the
// block of a continuous data stream. Free of any test framework, so that
// benchmarks load the driver with the same records.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Wexfort4_4.h"
#include "XmTypes.h"

namespace haldentest {

// The records of the xm interface, under the names the tests use.
template <class T>
using Seq = tXmSequence<T>;
using Socket = tConnectedSocket;
using LogicalConnector = tLogicalConnector;
using CallbackSwitch = tCallbackSwitch;
using ChannelCreateParam = ::ChannelCreateParam;
using SingleValue = tMeasurementValue;
// The block of prepareForDataStream: the rate at 10, the stream kind at
// 20, its data from 22, the hooked channels' names (43 bytes each) at 91.
using MeasParam = tMeasParam;

#pragma pack(push, 1)
// A range: manual flag, lower and upper limit, a byte carried unchanged,
// and (not in the operations' input) the resolution.
struct RangeRecord {
  int16_t manual;
  double minimum;
  double maximum;
  uint8_t spare;
  double resolution;
};
// The value of measurementCycle, whose sequences the reader frees.
struct MeasurementCycle : tMeasurementCycle {
  ~MeasurementCycle() {
    for (void* elements : {static_cast<void*>(values1.elements), static_cast<void*>(values2.elements),
                           static_cast<void*>(values3.elements)}) {
      if (elements != nullptr) os_free(elements);
    }
  }
};
#pragma pack(pop)
static_assert(sizeof(RangeRecord) == 27 && sizeof(MeasurementCycle) == 146);

constexpr uint8_t kSimulation = 0xFF;
constexpr uint8_t kUsb = 0;
// The global object ids of the device object's members 1..3.
constexpr uint32_t kDeviceIds = 700;

// The members of a channel, its operations, and the values of its states.
constexpr uint32_t kChannelState = 3;
constexpr uint32_t kSensorId = 4;
constexpr uint32_t kActivation = 5;
constexpr uint32_t kCoupling = 7;
constexpr uint32_t kRange = 8;
constexpr uint32_t kSampleRate = 9;
constexpr uint32_t kCalibration = 10;
constexpr uint32_t kCycle = 11;
constexpr uint32_t kSetRange = 5201;
constexpr uint32_t kGetValue = 5202;
constexpr uint32_t kStart = 5204;
constexpr uint32_t kStop = 5205;
constexpr uint32_t kCalibrate = 5206;
constexpr uint32_t kPrepareStream = 5208;
constexpr uint32_t kPrepareSingle = 5209;
constexpr uint32_t kFinish = 5210;
constexpr int16_t eBasic = 0;
constexpr int16_t ePreparedForDataStream = 1;
constexpr int16_t ePreparedForSingleData = 2;
constexpr int16_t eMeasuring = 3;
constexpr int16_t eRunning = 0;
constexpr int16_t eFrozen = 1;
constexpr int16_t eNotReady = 2;
constexpr int16_t eNotConnected = 3;

// The block of prepareForDataStream for a continuous stream of `count`
// values a block at `rate` Hz, hooking the named channels besides the
// caller; `names` holds the names for as long as the block is used.
inline MeasParam ContinuousStreamBlock(double rate, uint16_t count, const std::vector<std::string>& hooked,
                                       std::vector<std::array<char, 43>>& names) {
  names.assign(hooked.size(), std::array<char, 43>{});
  for (size_t i = 0; i < hooked.size(); ++i) std::strncpy(names[i].data(), hooked[i].c_str(), 42);
  MeasParam block{};
  block.sampleRate = rate;
  block.streamKind = 0;
  std::memcpy(block.streamData, &count, sizeof(count));
  block.hookedChannels = {static_cast<uint32_t>(names.size()), static_cast<uint32_t>(names.size()),
                          names.empty() ? nullptr : reinterpret_cast<tXmChannelName43*>(names.data())};
  return block;
}

}  // namespace haldentest
