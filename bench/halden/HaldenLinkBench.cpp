// One order and its answer through the Halden link (ZeOrder, ZeRead)
// against the same bytes through io_write and io_read on the same pipe,
// with the simulated instrument plugged into the adapter.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BenchLogFolder.h"
#include "GdiLog.h"
#include "GdiMgt.h"
#include "HaldenScript.h"
#include "HaldenUsbSim.h"
#include "PaUsbBackend.h"
#include "Wexfort4_4.h"

namespace {

constexpr uint16_t kOrderCode = 0x0041;

class COwner : public IGdiUsbOwner {
 public:
  bool ZeIsOpen() override { return true; }
  int16_t ZEbOpenZECO(int32_t) override { return 0; }
  int16_t ZEbCloseZECO() override { return 0; }
  void setDeviceStatus(int32_t) override {}
  void onTaster(const UsbDeviceState&) override {}
  void onCalib(const UsbDeviceState&) override {}
  void onDataLost(const UsbDeviceState&) override {}
};

// The simulated instrument with an open link; answers every order with six
// words.
struct TBench {
  haldensim::CHaldenUsbSim bus;
  haldensim::CHaldenSimDevice& device = bus.AddDevice("sim:halden-1");
  haldensim::CHaldenScript script;
  COwner owner;
  std::unique_ptr<CGdiMgt> link;
  std::vector<uint16_t> order;

  TBench() {
    BenchLogFolder();
    pa_testSetUsbBackend(&bus.Backend());
    device.SetOrderModel(script.Model());
    script.AlwaysAnswer(kOrderCode, {{5, 1, 2, 3, 4, 5}});
    link = std::make_unique<CGdiMgt>(&owner);
    order.assign(52, 0);
    order[0] = 51;
    order[1] = kOrderCode;
  }
  ~TBench() {
    link.reset();
    pa_testSetUsbBackend(nullptr);
  }
  bool Open() { return link->ZeInit() == 0 && link->ZeOpen() == 0; }
};

void BM_ZeOrderAndZeRead(benchmark::State& state) {
  TBench bench;
  if (!bench.Open()) {
    state.SkipWithError("the link does not open");
    return;
  }
  CGdiLog::getLogger(HLOG_GENER)->setThreshold(static_cast<int32_t>(state.range(0)));
  uint16_t response[16];
  for (auto _ : state) {
    if (bench.link->ZeOrder(bench.order.data()) != 0 || bench.link->ZeRead(response, 9) != 0) {
      state.SkipWithError("order failed");
      break;
    }
  }
  CGdiLog::getLogger(HLOG_GENER)->setThreshold(5);
}
BENCHMARK(BM_ZeOrderAndZeRead)->Arg(HLOG_WARN)->Arg(HLOG_TRACE)->ArgName("threshold");

// Reference: the same block written and its answer read on the link's pipe.
void BM_IoWriteAndIoRead(benchmark::State& state) {
  TBench bench;
  if (!bench.Open()) {
    state.SkipWithError("the link does not open");
    return;
  }
  const int16_t channel = bench.link->getCommand().getChannelHandle();
  std::vector<uint8_t> block(6 + 2 * bench.order.size());
  block[0] = static_cast<uint8_t>(block.size());
  std::memcpy(block.data() + 6, bench.order.data(), 2 * bench.order.size());
  std::vector<uint8_t> answer(0x4000);
  for (auto _ : state) {
    PA_IO_RESULT written{};
    PA_IO_RESULT read{};
    if (io_write(channel, block.data(), static_cast<uint32_t>(block.size()), &written, 0, 30000) != 0 ||
        io_read(channel, answer.data(), 0x4000, &read, 0, PA_WAIT_FOREVER) != 0) {
      state.SkipWithError("transfer failed");
      break;
    }
  }
}
BENCHMARK(BM_IoWriteAndIoRead);

}  // namespace
