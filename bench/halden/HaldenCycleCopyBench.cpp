// The measurement cycle of a Halden DSO1 channel taken from its queue into
// the attribute's value (CopyValuesToAttribute: scaling, times, extremes)
// for blocks of 4096 and 65535 values, in the benchmark's own process with
// the virtual device in simulation. Goal: the 65535-value block takes at
// most 20 times as long as the 4096-value one (the work is linear); the
// ratio is the counter "ratio_to_4096" of the larger block.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <map>
#include <vector>

#include "BenchLogFolder.h"
#include "CTCtrl.h"
#include "ID5000_Channel.h"
#include "ID5000_Device.h"
#include "VD5000_xm.h"
#include "VDCtrl.h"

namespace {

// A virtual device in simulation made by the skeleton's control, its device
// object with DSO1 under "d1", and a channel on it; gone in the order the
// coordinator deletes them.
class CSimulatedChannel {
 public:
  CSimulatedChannel() {
    CCommTask task(Placeholder_Call);
    EXE_ERROR record{};
    CVD* made = nullptr;
    if (GetVDControl().CreateVD(kHaldenXmModuleId, made, m_Handle, &task, nullptr) != 0) return;
    m_VD = dynamic_cast<CVD5000_xm*>(made);
    uint8_t mode = kHaldenSimulationMode;
    if (m_VD == nullptr || m_VD->InitiateVD(&mode, &task, &record) != 0) return;
    CFuncObject* object = nullptr;
    uint32_t handle = 0;
    if (m_VD->_CreateFuncObject(kHaldenDeviceClass, nullptr, &object, &task, nullptr) != 0) return;
    m_Device = dynamic_cast<CID5000_Device*>(object);
    if (m_Device == nullptr || m_VD->RegisterFuncObject(handle, object) != 0 ||
        object->CreateFunction(nullptr, &task, nullptr) != 0) {
      return;
    }
    tConnectedSocket socket{};
    std::strcpy(socket.socket, "DSO1");
    tLogicalConnector connector{};
    std::strcpy(connector.name, "d1");
    connector.sockets = {1, 1, &socket};
    if (m_Device->getLogicalConnectors()->addLogicalConnector(connector, &task, &record) != 0 ||
        m_Device->getDeviceState()->setDeviceInitState(eReadyForMeasurement) != 0) {
      return;
    }
    ChannelCreateParam param{};
    std::strcpy(param.channelName, "scope");
    std::strcpy(param.logicalConnector, "d1");
    object = nullptr;
    if (m_VD->_CreateFuncObject(kHaldenChannelClass, &param, &object, &task, &record) != 0) return;
    m_Channel = dynamic_cast<CID5000_Channel*>(object);
    if (m_Channel == nullptr || m_VD->RegisterFuncObject(handle, object) != 0 ||
        m_Channel->CreateFunction(&param, &task, &record) != 0) {
      return;
    }
    ResetGDIError(&record);
    m_Ready = true;
  }
  ~CSimulatedChannel() {
    CCommTask task(Placeholder_Call);
    if (m_Channel != nullptr) {
      m_Channel->DeleteFunction(&task, nullptr);
      m_VD->UnregisterFuncObject(m_Channel->GetFuncHandle());
      delete m_Channel;
    }
    if (m_Device != nullptr) {
      m_Device->DeleteFunction(&task, nullptr);
      m_VD->UnregisterFuncObject(m_Device->GetFuncHandle());
      delete m_Device;
    }
    if (m_VD != nullptr) {
      m_VD->getMeasurementList().reset();
      m_VD->ConcludeVD(&task, nullptr);
      GetVDControl().DeleteVD(m_Handle, &task, nullptr);
    }
  }
  bool Ready() const { return m_Ready; }
  // A scope block of `count` samples on DSO1 in the result buffer.
  void Block(std::vector<uint16_t>& samples) {
    ZEB_SCOPE_RESULT& result = m_VD->getScopeResult();
    result.nVal1 = static_cast<int32_t>(samples.size());
    result.curve1 = samples.data();
    result.meaRange1 = 12;
    result.sample = 12;
  }
  CID5000_Channel& Channel() { return *m_Channel; }

 private:
  uint32_t m_Handle = 0;
  CVD5000_xm* m_VD = nullptr;
  CID5000_Device* m_Device = nullptr;
  CID5000_Channel* m_Channel = nullptr;
  bool m_Ready = false;
};

// The seconds per call of the last run of each block size.
std::map<int64_t, double> g_PerCall;

void BM_HaldenCopyValuesToAttribute(benchmark::State& state) {
  BenchLogFolder();
  CSimulatedChannel fixture;
  if (!fixture.Ready()) {
    state.SkipWithError("the simulated channel was not made");
    return;
  }
  const int64_t count = state.range(0);
  std::vector<uint16_t> samples(static_cast<size_t>(count));
  // A ramp through the converter's span: every value scaled, extremes move.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint16_t>(i % 1024);
  fixture.Block(samples);
  CID5000_Channel& channel = fixture.Channel();
  double total = 0.0;
  for (auto _ : state) {
    // The cycle queued (a copy of the block) is not part of the figure.
    if (channel.OnDataReceived(0) != 0) {
      state.SkipWithError("the block was not queued");
      return;
    }
    const auto start = std::chrono::steady_clock::now();
    const int16_t r = channel.copyValuesToAttribute();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (r != 0 || channel.getCycle()->getValue().values1.current != static_cast<uint32_t>(count)) {
      state.SkipWithError("the cycle was not copied");
      return;
    }
    state.SetIterationTime(seconds);
    total += seconds;
  }
  const double perCall = state.iterations() > 0 ? total / static_cast<double>(state.iterations()) : 0.0;
  g_PerCall[count] = perCall;
  state.counters["values"] = static_cast<double>(count);
  state.counters["values_per_second"] = perCall > 0.0 ? static_cast<double>(count) / perCall : 0.0;
  if (count != 4096 && g_PerCall.count(4096) != 0 && g_PerCall[4096] > 0.0) {
    state.counters["ratio_to_4096"] = perCall / g_PerCall[4096];
  }
}
// 4096 runs first: the larger block's ratio is taken against it.
BENCHMARK(BM_HaldenCopyValuesToAttribute)
    ->Arg(4096)
    ->Arg(65535)
    ->ArgName("values")
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
