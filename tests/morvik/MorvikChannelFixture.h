// The channel function objects of the Morvik driver through the loaded
// driver library: the records of the channel interface as the application
// lays them out, and a fixture with a virtual device, its device object and
// logical connectors, that creates channels.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "MorvikDeviceFixture.h"

namespace morvikdriver {

#pragma pack(push, 1)
struct ChannelParam {
  char channelName[33];
  char logicalConnector[33];
  int16_t quantity;
};
struct RangeAndResolution {
  int16_t manual;
  double minimum;
  double maximum;
  uint8_t spare;
  double resolution;
};
struct Filter {
  int16_t type;
  double frequency;
  double second;
};
#pragma pack(pop)
static_assert(sizeof(ChannelParam) == 68 && sizeof(RangeAndResolution) == 27 && sizeof(Filter) == 18);

enum : int16_t { kVoltage = 0, kTemperature = 2, kPressure = 4, kDiodeCheck = 5 };

#pragma pack(push, 1)
struct MeasurementValue {
  int16_t quantity;
  uint8_t value[8];
  double Value() const {
    double v;
    std::memcpy(&v, value, sizeof(v));
    return v;
  }
};
#pragma pack(pop)

class MorvikChannelTest : public MorvikDeviceTest {
 protected:
  // The driver with its device object, the sensor words set first.
  void Ready(const std::vector<std::pair<uint32_t, uint16_t>>& sensors,
             const std::vector<std::pair<std::string, std::vector<std::string>>>& connectors) {
    for (const auto& [word, value] : sensors) m_Sim.SetSensorWord(word, value);
    Open();
    MakeDevice();
    Record r;
    ASSERT_EQ(Init(connectors, r), 0);
  }
  int16_t Create(const std::string& name, const std::string& connector, int16_t quantity, Record& r,
                 uint32_t* handle = nullptr) {
    ChannelParam param{};
    std::memcpy(param.channelName, name.data(), std::min(name.size(), sizeof(param.channelName)));
    std::memcpy(param.logicalConnector, connector.data(), std::min(connector.size(), sizeof(param.logicalConnector)));
    param.quantity = quantity;
    uint32_t made = 0;
    const int16_t result = m_Driver.CreateFuncObject(m_VD, 5200, &param, &made, 0, &r.e);
    if (handle != nullptr) *handle = made;
    return result;
  }
};

}  // namespace morvikdriver
