// Halden response blocks as they come off the command pipe: the input
// scripts the chunks the USB extension hands out (bytes, length, code 0, the
// code of an unfinished transfer, failures) through a device backend into
// CGdiUsbConnCommand::read and clear, and gives status messages to the
// link's status decoding.
//
// Input: u16 expected words (the header's 3 included, taken modulo 12000),
// one byte of operations (bit set: read, clear: clear), one byte n of
// status messages and 4 n bytes of them, then chunks: a code byte (modulo 4:
// 0, -20, -40, -5), a u16 length and as many bytes (fewer at the end).
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "FuzzSupport.h"
#include "GdiLog.h"
#include "GdiUsb.h"
#include "PaUsbBackend.h"
#include "VD.h"

const GDIDriverInfo g_GDIDriverInfo = {"fuzz_halden_block", "1.0.0.0 (fuzz)", 0x01000000u, "Fuzz"};

namespace {

struct TChunk {
  int16_t code;
  std::vector<uint8_t> bytes;
};

std::mutex s_Lock;
std::deque<TChunk> s_Chunks;

int32_t Enumerate(void*, PA_USB_DEVICE_INFO* devices, uint32_t capacity) {
  if (capacity > 0) {
    std::memset(&devices[0], 0, sizeof(devices[0]));
    std::strcpy(devices[0].name, "fuzz:halden");
    devices[0].vendorId = HALDEN_USB_VENDOR_ID;
    devices[0].productId = HALDEN_USB_PRODUCT_ID;
  }
  return 1;
}
int16_t Open(void* context, const char*, void** device) {
  *device = context;
  return PA_OK;
}
// The scripted chunks on the IN endpoint; an empty script ends the read as
// a closed pipe would, so that no read waits.
int16_t Transfer(void*, void*, uint8_t endpoint, void* data, uint32_t length, uint32_t* transferred, uint32_t) {
  *transferred = 0;
  if ((endpoint & USB_ENDPOINT_IN) == 0) {
    *transferred = length;
    return PA_OK;
  }
  std::lock_guard<std::mutex> guard(s_Lock);
  if (s_Chunks.empty()) return PA_ERR_CANCELED;
  TChunk chunk = std::move(s_Chunks.front());
  s_Chunks.pop_front();
  const uint32_t n = std::min<uint32_t>(length, static_cast<uint32_t>(chunk.bytes.size()));
  if (n > 0) std::memcpy(data, chunk.bytes.data(), n);
  *transferred = n;
  return chunk.code;
}
int16_t Control(void*, void*, const PA_USB_SETUP*, void*, uint32_t* transferred, uint32_t) {
  *transferred = 0;
  return PA_OK;
}
int16_t SetConfiguration(void*, void*, uint8_t) {
  return PA_OK;
}
void Cancel(void*, void*) {}
void Close(void*, void*) {}

class CQuietOwner : public IGdiUsbOwner {
 public:
  bool ZeIsOpen() override { return true; }
  int16_t ZEbOpenZECO(int32_t) override { return 0; }
  int16_t ZEbCloseZECO() override { return 0; }
  void setDeviceStatus(int32_t) override {}
  void onTaster(const UsbDeviceState&) override {}
  void onCalib(const UsbDeviceState&) override {}
  void onDataLost(const UsbDeviceState&) override {}
};

struct TWorld {
  int context = 0;
  PA_USB_BACKEND backend{};
  CQuietOwner owner;
  CGdiUsb link{&owner};
  // Dumps go through the real formatting into a channel that keeps nothing.
  CGdiLog dumps{"/dev/null", HLOG_FULL};

  TWorld() {
    // The driver's own log would grow with every input.
    for (int32_t module : {HLOG_GENER, HLOG_ZEB_P, HLOG_DEV_P}) CGdiLog::getLogger(module)->setThreshold(0);
    backend.size = sizeof(backend);
    backend.context = &context;
    backend.enumerate = Enumerate;
    backend.open = Open;
    backend.transfer = Transfer;
    backend.control = Control;
    backend.setConfiguration = SetConfiguration;
    backend.cancel = Cancel;
    backend.close = Close;
    gdifuzz::Require(pa_testSetUsbBackend(&backend) == PA_OK, "backend plugged in");
    gdifuzz::Require(link.getCommand().initiate(nullptr) == 0, "command pipe initiated");
  }
};

TWorld& World() {
  static TWorld world;
  return world;
}

uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  TWorld& world = World();
  const uint32_t expected = Le16(data) % 12000u;
  const uint8_t operations = data[2];
  const size_t statuses = data[3] % 9;
  size_t pos = 4;
  for (size_t i = 0; i < statuses && pos + 4 <= size; ++i, pos += 4) {
    uint8_t message[4];
    std::memcpy(message, data + pos, 4);
    const UsbDeviceState state = UsbDeviceState::Decode(message);
    gdifuzz::Require(state.m_bValid, "decoded status is valid");
    world.link.onNewState(state);
    world.dumps.logBuffer(HLOG_DATA, __FILE__, __LINE__, 0, message, 4, true);
  }
  {
    std::lock_guard<std::mutex> guard(s_Lock);
    s_Chunks.clear();
    static const int16_t kCodes[] = {PA_OK, PA_USB_MORE_DATA, PA_ERR_TIMEOUT, PA_ERR_HARDWARE};
    while (pos + 3 <= size) {
      TChunk chunk;
      chunk.code = kCodes[data[pos] % 4];
      const size_t length = std::min<size_t>(Le16(data + pos + 1), size - pos - 3);
      chunk.bytes.assign(data + pos + 3, data + pos + 3 + length);
      pos += 3 + length;
      s_Chunks.push_back(std::move(chunk));
    }
  }
  CGdiUsbConnCommand& pipe = world.link.getCommand();
  gdifuzz::Require(pipe.open("fuzz:halden") == 0, "command pipe opened");
  // The caller's buffer, with a guard behind the words a response may fill.
  const uint32_t capacity = expected > 3 ? expected - 3 : 0;
  std::vector<uint16_t> response(capacity + 16, 0xA5A5);
  for (int op = 0; op < 8; ++op) {
    if ((operations >> op) & 1u) {
      uint32_t received = 0xFFFFFFFFu;
      const int16_t r = pipe.read(response.data(), expected, &received);
      gdifuzz::Require(received <= capacity, "delivered no more than the block holds");
      if (r == 0) world.dumps.logBuffer(HLOG_DATA, __FILE__, __LINE__, 0, response.data(), 2 * received, false);
    } else {
      pipe.clear();
    }
  }
  for (size_t i = capacity; i < response.size(); ++i) {
    gdifuzz::Require(response[i] == 0xA5A5, "nothing written behind the response");
  }
  return 0;
}
