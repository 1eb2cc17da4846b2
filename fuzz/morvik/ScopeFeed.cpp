#include "ScopeFeed.h"

#include <stdlib.h>

#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "GDI_API4.h"
#include "ID5000_Channel.h"
#include "ID5000_Device.h"
#include "MorvikSimulator.h"
#include "PaTestControl.h"
#include "VD5000_xm.h"
#include "VDCtrl.h"

namespace {

std::atomic<CVD5000_xm*> g_LastVD{nullptr};

CVD* MakeVD() {
  auto* vd = new (std::nothrow) CVD5000_xm();
  g_LastVD = vd;
  return vd;
}

// Module 5000 of the fuzz program.
CVDModuleRegistrar s_Module(kXmModuleId, &MakeVD);

int16_t OnComplete(uint32_t, EXE_ERROR*) { return 0; }
int16_t OnAccept(uint32_t, void*) { return 0; }
int16_t OnReport(uint32_t, void*) { return 0; }

#pragma pack(push, 1)
struct InitData {
  uint8_t address[4];
  uint16_t port;
};
#pragma pack(pop)

// Made once, kept for the life of the process.
struct Rig {
  CMorvikSimulator sim;
  uint32_t control = 0;
  uint32_t vdHandle = 0;
  CVD5000_xm* vd = nullptr;
  CDCD_ID5000_Channel* channel = nullptr;
};
Rig* g_Rig = nullptr;

// At exit, before the driver's statics go: the virtual devices end (their
// timers with them), then the simulator.
void EndRig() {
  if (g_Rig == nullptr) return;
  if (g_Rig->vdHandle != 0) GDI_Abort(g_Rig->vdHandle);
  if (g_Rig->control != 0) GDI_Abort(g_Rig->control);
  while (pa_testRunningCallbacks() != 0) std::this_thread::yield();
  delete g_Rig;
  g_Rig = nullptr;
}

Rig* MakeRig() {
  if (std::getenv("GDI_LOG_DIR") == nullptr) {
    static std::string folder = "/tmp/morvik-fuzz-XXXXXX";
    if (mkdtemp(folder.data()) != nullptr) setenv("GDI_LOG_DIR", folder.c_str(), 1);
  }
  auto* rig = new Rig;
  g_Rig = rig;
  std::atexit(&EndRig);
  rig->sim.SetSensorWord(7, 1);  // a probe on DSO1
  if (!rig->sim.Start()) return rig;
  EXE_ERROR e{};
  uint32_t control = 0, transitions = 0, vd = 0, device = 0, channel = 0;
  InitData init{{127, 0, 0, 1}, rig->sim.Port()};
  if (GDI_Attach(&OnComplete, &OnAccept, &OnReport) != 0 || GDI_Initiate(0, &control, nullptr, 0, &e) != 0 ||
      GDI_CreateFuncObject(control, 2, nullptr, &transitions, 0, &e) != 0 ||
      GDI_Initiate(kXmModuleId, &vd, &init, 0, &e) != 0 || g_LastVD.load() == nullptr)
    return rig;
  rig->control = control;
  rig->vdHandle = vd;
  uint32_t target = vd;
  if (GDI_Execute(control, transitions, 11, &target, nullptr, 0, &e) != 0) return rig;  // PREPARATION
  if (GDI_CreateFuncObject(vd, kXmClassDevice, nullptr, &device, 0, &e) != 0) return rig;
  CDCD_ID5000_Device* part = g_LastVD.load()->getDevice();
  tConnectedSocket socket{};
  std::strcpy(socket.socket, "DSO1");
  tLogicalConnector connector{};
  std::strcpy(connector.name, "probe");
  connector.sockets = {1, 1, &socket};
  CCommTask task(Placeholder_Call);
  if (part == nullptr || part->getLogicalConnectors()->addLogicalConnector(&task, &e, &connector) != 0 ||
      part->getDeviceState()->setInitState(XM_DEVICE_READY, false, nullptr) != 0)
    return rig;
  ChannelCreateParam param{};
  std::strcpy(param.channelName, "scope");
  std::strcpy(param.logicalConnector, "probe");
  param.quantity = 0;
  if (GDI_CreateFuncObject(vd, kXmClassChannel, &param, &channel, 0, &e) != 0) return rig;
  tMeasParam parameters{};
  parameters.sampleRate = 1000.0;
  const uint16_t blockSize = 1000;
  std::memcpy(parameters.streamData, &blockSize, sizeof(blockSize));
  if (GDI_Execute(vd, channel, 5208, &parameters, nullptr, 0, &e) != 0) return rig;
  ResetGDIError(&e);
  rig->vd = g_LastVD.load();
  rig->channel = XmChannelOf(rig->vd->getChannelByName(nullptr, nullptr, "scope"));
  // Nothing is logged from here on: the log has no name.
  rig->vd->getLogger(0).SetName("");
  return rig;
}

}  // namespace

void FeedScopePackets(const uint8_t* data, size_t size) {
  static Rig* rig = MakeRig();
  if (rig->channel == nullptr) return;
  // Each packet: its length in words (7 to 26 + 1024) from the first two
  // bytes, then its words; exactly that long, so that a read beyond it is
  // seen by the address sanitizer. Kind 144 to 147 to receiver 0xFFFF.
  while (size >= 2) {
    uint32_t words = 7 + ((static_cast<uint32_t>(data[0]) << 8 | data[1]) % (26 + 1024 - 6));
    data += 2;
    size -= 2;
    std::vector<uint16_t> packet(words, 0);
    const size_t bytes = std::min<size_t>(size, 2 * words);
    std::memcpy(packet.data(), data, bytes);
    data += bytes;
    size -= bytes;
    packet[0] = static_cast<uint16_t>(words);
    packet[2] = static_cast<uint16_t>(144 + (packet[2] & 3));
    packet[3] = 0xFFFF;
    if (words > 9) packet[9] = packet[9] % 3;  // 1 is the channel; 0 and 2 are none
    rig->vd->onOtherPacket(reinterpret_cast<const uint8_t*>(packet.data()));
  }
  // The report server converts every cycle through getNextDataForIr.
  while (rig->channel->getCycleQueue().getCycleCount() != 0) std::this_thread::yield();
}
