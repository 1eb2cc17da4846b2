// The cables and sensors a test plugs into the simulated device, as the
// words of the device's answer to the cable order.
#pragma once

#include <cstdint>
#include <vector>

namespace haldentest {

// The words of the cable order's answer for the plugged cables and sensors.
struct TCables {
  bool urdi = true;
  bool dso1 = true;
  bool dso2 = true;
  uint32_t clamp = 0;     // 1..4
  uint32_t sensor = 0;    // temperature sensor 1 liquid, 2 air
  uint32_t pressure = 0;  // pressure sensor 1..6
  std::vector<uint16_t> Words() const {
    std::vector<uint16_t> w(17, 0);
    w[0] = 16;
    w[3] = urdi ? 1 : 0;
    w[4] = dso1 ? 1 : 0;
    w[5] = dso2 ? 1 : 0;
    w[6] = 0x20;
    if (clamp >= 1 && clamp <= 3) w[7] = static_cast<uint16_t>(1u << (4 * (clamp - 1)));
    if (clamp == 4) w[8] = 1;
    if (sensor != 0) w[10] = static_cast<uint16_t>(sensor + 1);
    if (pressure != 0) w[11] = static_cast<uint16_t>(pressure + 1);
    return w;
  }
};

}  // namespace haldentest
