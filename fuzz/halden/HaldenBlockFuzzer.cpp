// Halden response blocks as they come off the command pipe: the input
// scripts the chunks the USB extension hands out (bytes, length, code 0, the
// code of an unfinished transfer, failures) through a device backend into
// CGdiUsbConnCommand::read and clear, and gives status messages to the
// link's status decoding. Every delivered response then goes through the
// device object's response checks and into the multimeter and scope result
// decoders, with tables drawn from the input.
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
#include "zeb_dev.h"
#include "zeb_dmm.h"
#include "zeb_scope.h"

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

// Table parameters drawn from the input: mostly values the tables know,
// now and then any value.
class CDraw {
 public:
  CDraw(const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) m_State = (m_State ^ data[i]) * 0x100000001B3ull;
  }
  uint32_t Next() {
    m_State ^= m_State >> 29;
    m_State *= 0xBF58476D1CE4E5B9ull;
    m_State ^= m_State >> 32;
    return static_cast<uint32_t>(m_State);
  }
  template <size_t N>
  int32_t Pick(const int32_t (&values)[N]) {
    const uint32_t n = Next();
    return n % 16 == 0 ? static_cast<int32_t>(n >> 8) % 120 : values[(n >> 4) % N];
  }
  ZEB_SIGNAL Signal() {
    static const int32_t kFunctions[] = {0, 1, 2, 3, 6, 7, 8};
    static const int32_t kSources[] = {0, 11, 13, 14, 15, 18, 19, 20, 23, 25, 26, 44};
    static const int32_t kRanges[] = {99, 4, 7, 10, 16, 17, 30, 37, 43, 60, 73, 78};
    static const int32_t kCouplings[] = {1, 2, 5};
    static const int32_t kChannels[] = {0, 1, 2, 3, 6};
    return {Pick(kFunctions), Pick(kSources), Pick(kRanges), Pick(kCouplings), 0, Pick(kChannels)};
  }

 private:
  uint64_t m_State = 0xCBF29CE484222325ull;
};

// The response as the device object holds it (trailer 0, 0, 8) through its
// checks and the result decoders.
void Decode(const std::vector<uint16_t>& delivered, uint32_t expected, CDraw& draw) {
  if (expected < 4) return;
  std::vector<uint16_t> block(delivered.begin(), delivered.begin() + (expected - 3));
  block.insert(block.end(), {0, 0, 8});
  const int16_t checked = CZebDev::checkResponse(block.data(), expected);
  gdifuzz::Require(checked <= 0, "a check answers 0 or an error");

  // A multimeter sub-block as the multi part copies it.
  const uint32_t n = block[0];
  if (n <= 20 && n + 4 <= expected) {
    ZEB_DMM_RESULT dmmResult{};
    ZEB_DMM dmm{};
    dmm.signal = draw.Signal();
    dmm.mode.keystop = draw.Next() & 1;
    dmm.result = &dmmResult;
    ZeOrderArea area{};
    std::memcpy(area.dmmResponse(), block.data(), (n + 4) * sizeof(uint16_t));
    const int16_t r = ZEbLoadResultDMM(&dmm, area);
    gdifuzz::Require(r == 0 || r == ZEBERR_BUSY || r == ZEBERR_DEVREAD_RAN, "multimeter result code");
  }

  // A scope frame with curves of the table's length and a guard behind.
  static const int32_t kModes[] = {1, 2, 3, 4, 5, 6, 7, 30};
  static const int32_t kSamples[] = {10, 21, 47, 1, 25};
  static const int32_t kSelections[] = {1, 2, 3, 5, 6};
  ZeDeviceStatus status;
  status.gainCal1 = draw.Next() % 4 == 0 ? -static_cast<int32_t>(draw.Next() % 2000) : 0;
  CZEbSCOPE scope(nullptr, nullptr, &status);
  ZEB_SCOPE table{};
  table.meaSignal1 = draw.Signal();
  table.meaSignal2 = draw.Signal();
  table.trigSignal = draw.Signal();
  table.mode.meaMode = draw.Pick(kModes);
  table.mode.keystop = draw.Next() & 1;
  table.trigger.mux = static_cast<int32_t>(draw.Next() % 6);
  table.frame.sample = draw.Pick(kSamples);
  table.frame.samsel1 = draw.Pick(kSelections);
  table.frame.samsel2 = draw.Pick(kSelections);
  table.frame.nVal = static_cast<int32_t>(draw.Next() % (expected + 8));
  const size_t curveLength = static_cast<size_t>(table.frame.nVal);
  std::vector<uint16_t> curve1(curveLength + 4, 0xA5A5), curve2(curveLength + 4, 0xA5A5);
  ZEB_SCOPE_RESULT result{};
  result.curve1 = curve1.data();
  result.curve2 = curve2.data();
  table.result = &result;
  ZeOrderArea area{};
  area.response = block.data();
  area.responseWords = expected;
  const int16_t r = scope.ZEbLoadResultSCOPE(&table, area);
  gdifuzz::Require(r <= 0, "scope result code");
  if (r == 0) {
    gdifuzz::Require(result.nVal1 >= 0 && result.nVal2 >= 0 && result.nVal1 + result.nVal2 <= table.frame.nVal,
                     "the curves share the values");
  }
  for (size_t i = curveLength; i < curve1.size(); ++i) {
    gdifuzz::Require(curve1[i] == 0xA5A5 && curve2[i] == 0xA5A5, "nothing written behind the curves");
  }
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
  CDraw draw(data, size);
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
      if (r == 0) {
        world.dumps.logBuffer(HLOG_DATA, __FILE__, __LINE__, 0, response.data(), 2 * received, false);
        Decode(response, expected, draw);
      }
    } else {
      pipe.clear();
    }
  }
  for (size_t i = capacity; i < response.size(); ++i) {
    gdifuzz::Require(response[i] == 0xA5A5, "nothing written behind the response");
  }
  return 0;
}
