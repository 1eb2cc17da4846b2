// Blocks on the command pipe and status messages on the status pipe of the
// simulated Halden instrument, through the real adapter, with the device's
// faults.
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "UsbSimFixture.h"

namespace usbtest {
namespace {

using namespace std::chrono_literals;
using haldensim::HaldenWords;

// Runs whole blocks through io_write and io_read on a pipe and compares what comes back with what
// the simulated device was told to do. A test opens a pipe through the fixture, sets up the answer
// or the fault, sends kOrderWords with Write and collects the answer with Read, or with
// BlockedRead when the read has to be waiting first. The scripted answers hang on kOrder, so a
// block must carry that word to be answered. Most tests share the fixture's bus, device and
// script, while the fault table builds its own for every row.
constexpr uint16_t kOrder = 0x0025;
// Block puts a 4-byte length and a 2-byte number in front, so three words make 6 + 2 * 3 = 12
// bytes. The lengths expected of the writes below rest on this.
const std::vector<uint16_t> kOrderWords{2, kOrder, 7};  // a 12-byte block

// What one read gave: the returned code and only the bytes that were transferred, not the whole
// buffer.
struct TRead {
  int16_t code;
  std::vector<uint8_t> bytes;
};

class UsbPipeTest : public UsbSimFixture {
 protected:
  // The buffer is made as long as the request and then cut to the length the adapter reports, so a
  // timed-out read compares equal to an empty vector. Being static, it can run on BlockedRead's
  // thread without the fixture object.
  static TRead Read(int16_t pipe, uint32_t length, uint32_t timeoutMs) {
    TRead read{};
    read.bytes.assign(length, 0);
    PA_IO_RESULT result{};
    read.code = io_read(pipe, read.bytes.data(), length, &result, 0, timeoutMs);
    // The code comes back twice, as a signed 16-bit return value and as an unsigned 32-bit field.
    // Code() extends the sign first, so -1 is compared as 0xFFFFFFFF and not as 0xFFFF.
    EXPECT_EQ(result.code, Code(read.code));
    read.bytes.resize(result.length);
    return read;
  }

  // Gives back the whole result, because a failed write can still have moved bytes, and hands the
  // return code out through `code`.
  static PA_IO_RESULT Write(int16_t pipe, const std::vector<uint8_t>& block, int16_t& code) {
    PA_IO_RESULT result{};
    code = io_write(pipe, block.data(), static_cast<uint32_t>(block.size()), &result, 0, 30000);
    return result;
  }

  // A read blocked on another thread; the device has seen it wait.
  std::future<TRead> BlockedRead(int16_t pipe, uint8_t endpoint, uint32_t length, int waiting = 1) {
    // The async policy starts the read at once; a deferred one would begin only at get(), and the
    // device would never see it wait. The read has no timeout and the future's destructor waits
    // for it, so the test must end it with an answer, a close or an unplugging.
    auto read = std::async(std::launch::async, [=] { return Read(pipe, length, PA_WAIT_FOREVER); });
    // An ASSERT cannot be used here, since it returns without a value and this function must
    // return the future.
    EXPECT_TRUE(m_halden.WaitForWaiting(endpoint, waiting));
    return read;
  }
};

TEST_F(UsbPipeTest, ABlockArrivesWholeAndAnswersReadInPiecesOfTheReadLength) {
  // HaldenWords adds one word to those given: 6 + 2 * (5 + 1) = 18 bytes here, and 6 + 2 * (9996 +
  // 1) = 20000 below.
  const std::vector<uint16_t> small = HaldenWords({0, 0, 0x3130, 0x3230, 0x3337});  // 18 bytes
  std::vector<uint16_t> large = HaldenWords(std::vector<uint16_t>(9996));           // 20000 bytes
  // Every word after the first gets its own index as its value, so a lost, repeated or swapped
  // piece shows in the comparison. Word 0 stays as HaldenWords made it.
  for (size_t i = 1; i < large.size(); ++i) {
    large[i] = static_cast<uint16_t>(i);
  }
  // Two answers to the same order are used up in turn: the first write gets the small one, the
  // second the large one.
  m_script.Answer(kOrder, {small});
  m_script.Answer(kOrder, {large});
  const int16_t pipe = OpenCommandPipe();
  ASSERT_GT(pipe, 0);

  int16_t code = 1;
  const std::vector<uint8_t> block = Block(0, kOrderWords);
  ASSERT_EQ(block.size(), 12u);
  PA_IO_RESULT written = Write(pipe, block, code);
  EXPECT_EQ(code, PA_OK);
  EXPECT_EQ(written.length, 12u);
  ASSERT_EQ(m_halden.Orders().size(), 1u);
  EXPECT_EQ(m_halden.Orders()[0].words, kOrderWords);
  EXPECT_EQ(m_halden.Records().back().data, block);

  TRead answer = Read(pipe, 0x4000, PA_WAIT_FOREVER);
  EXPECT_EQ(answer.code, PA_OK);
  ASSERT_EQ(answer.bytes.size(), 18u);
  EXPECT_EQ(answer.bytes, Block(0, small));

  Write(pipe, Block(1, kOrderWords), code);
  ASSERT_EQ(code, PA_OK);
  // 0x4000 is 16384 bytes, less than the 20000 of the answer. The first read is filled and reports
  // more data; the second brings the other 3616 and ends the block with PA_OK.
  TRead first = Read(pipe, 0x4000, PA_WAIT_FOREVER);
  EXPECT_EQ(first.code, PA_USB_MORE_DATA);
  EXPECT_EQ(first.bytes.size(), 16384u);
  TRead rest = Read(pipe, 0x4000, PA_WAIT_FOREVER);
  EXPECT_EQ(rest.code, PA_OK);
  EXPECT_EQ(rest.bytes.size(), 20000u - 16384u);
  first.bytes.insert(first.bytes.end(), rest.bytes.begin(), rest.bytes.end());
  EXPECT_EQ(first.bytes, Block(1, large));  // the device's second block
}

TEST_F(UsbPipeTest, FaultsOfTheCommandPipe) {
  const std::vector<uint16_t> answer = HaldenWords({0, 0, 0x1111, 0x2222, 0x3333});  // 18 bytes
  struct TCase {
    const char* fault;
    std::function<void(haldensim::CHaldenSimDevice&)> inject;
    int16_t writeCode;
    uint32_t written;
    // Counts only orders that arrived complete: a write cut off after 5 of its 12 bytes leaves 0.
    size_t orders;
    // Also chooses the timeout of the read below.
    int16_t readCode;
    std::vector<uint8_t> read;
  };
  // Only the part after the header is inverted, so the length and the block number still read
  // correctly.
  std::vector<uint8_t> garbled = Block(0, answer);
  for (size_t i = HALDEN_BLOCK_HEADER; i < garbled.size(); ++i) {
    garbled[i] = static_cast<uint8_t>(~garbled[i]);
  }
  const std::vector<uint8_t> whole = Block(0, answer);
  const std::vector<uint8_t> firstEight(whole.begin(), whole.begin() + 8);
  // The last 4 of 18 bytes are missing, but the length field copied from the whole block still
  // says 18.
  const std::vector<uint8_t> shortened(whole.begin(), whole.end() - 4);
  const TCase cases[] = {
      {"none", [](auto&) {}, PA_OK, 12, 1, PA_OK, whole},
      {"refused write", [](auto& d) { d.RefuseWrites(1); }, PA_USB_TRY_AGAIN, 0, 0, PA_ERR_TIMEOUT, {}},
      {"partial write", [](auto& d) { d.TakePartOfNextWrite(5); }, PA_ERR_TIMEOUT, 5, 0, PA_ERR_TIMEOUT, {}},
      {"split answer", [](auto& d) { d.SplitAnswers(8); }, PA_OK, 12, 1, PA_OK, firstEight},
      {"silence", [](auto& d) { d.SetSilent(true); }, PA_OK, 12, 1, PA_ERR_TIMEOUT, {}},
      {"garbled answer", [](auto& d) { d.GarbleNextAnswer(); }, PA_OK, 12, 1, PA_OK, garbled},
      {"short answer", [](auto& d) { d.ShortenNextAnswer(4); }, PA_OK, 12, 1, PA_OK, shortened},
      {"halted endpoint", [](auto& d) { d.HaltEndpoint(1); }, PA_ERR_HARDWARE, 0, 0, PA_ERR_TIMEOUT, {}},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    haldensim::CHaldenUsbSim bus;
    haldensim::CHaldenSimDevice& device = bus.AddDevice(kHalden);
    haldensim::CHaldenScript script;
    script.AlwaysAnswer(kOrder, {answer});
    device.SetOrderModel(script.Model());
    ASSERT_EQ(pa_testSetUsbBackend(&bus.Backend()), PA_OK);
    const int16_t pipe = OpenCommandPipe();
    ASSERT_GT(pipe, 0);
    // Injected after the pipe is open, so the fault meets the block exchange and not the opening.
    c.inject(device);
    int16_t code = 1;
    const PA_IO_RESULT written = Write(pipe, Block(0, kOrderWords), code);
    EXPECT_EQ(code, c.writeCode);
    EXPECT_EQ(written.code, Code(c.writeCode));
    EXPECT_EQ(written.length, c.written);
    EXPECT_EQ(device.Orders().size(), c.orders);
    // Rows that expect an answer wait as long as it takes, so a slow machine does not fail them;
    // the others need a limit, as nothing will come.
    const TRead read = Read(pipe, 0x4000, c.readCode == PA_OK ? PA_WAIT_FOREVER : 50);
    EXPECT_EQ(read.code, c.readCode);
    EXPECT_EQ(read.bytes, c.read);
    EXPECT_EQ(Close(pipe), PA_OK);
    // The backend belongs to this pass's bus, so the adapter must let go of it before the bus is
    // destroyed.
    ASSERT_EQ(pa_testSetUsbBackend(nullptr), PA_OK);
    EXPECT_EQ(bus.OpenHandles(), 0);
  }
}

TEST_F(UsbPipeTest, HeldAndLateAnswers) {
  const std::vector<uint16_t> answer = HaldenWords({0, 0, 0x4444});
  m_script.AlwaysAnswer(kOrder, {answer});
  const int16_t pipe = OpenCommandPipe();
  ASSERT_GT(pipe, 0);
  int16_t code = 1;

  m_halden.HoldAnswers(true);
  Write(pipe, Block(0, kOrderWords), code);
  ASSERT_EQ(code, PA_OK);
  // The timeout must not use up the held answer: the next read still receives it whole.
  EXPECT_EQ(Read(pipe, 0x4000, 20).code, PA_ERR_TIMEOUT);
  std::future<TRead> waiting = BlockedRead(pipe, kCommandIn, 0x4000);
  m_halden.HoldAnswers(false);
  const TRead released = waiting.get();
  EXPECT_EQ(released.code, PA_OK);
  EXPECT_EQ(released.bytes, Block(0, answer));

  m_halden.DelayAnswers(30ms);
  // Taken before the write, so the measured span covers the device's full delay.
  const auto sent = std::chrono::steady_clock::now();
  Write(pipe, Block(1, kOrderWords), code);
  const TRead late = Read(pipe, 0x4000, PA_WAIT_FOREVER);
  EXPECT_GE(std::chrono::steady_clock::now() - sent, 30ms);
  EXPECT_EQ(late.code, PA_OK);
  EXPECT_EQ(late.bytes, Block(1, answer));
}

TEST_F(UsbPipeTest, StatusMessagesComeWhenTheDeviceRaisesThemAndACloseEndsAWaitingRead) {
  const int16_t pipe = OpenStatusPipe();
  ASSERT_GT(pipe, 0);
  std::future<TRead> waiting = BlockedRead(pipe, kStatusIn, 64);
  m_halden.SetFirmwareStatus(0x1234);
  const TRead firmware = waiting.get();
  EXPECT_EQ(firmware.code, PA_OK);
  // Two little-endian words: the firmware status 0x1234 as 34 12, then the status bits, none set
  // yet.
  EXPECT_EQ(firmware.bytes, (std::vector<uint8_t>{0x34, 0x12, 0x00, 0x00}));

  for (uint16_t bit : {HALDEN_STATUS_KEY, HALDEN_STATUS_KEYF, HALDEN_STATUS_CAL, HALDEN_STATUS_DZS}) {
    SCOPED_TRACE(bit);
    m_halden.SetStatusBits(bit, true);
    const TRead raised = Read(pipe, 64, PA_WAIT_FOREVER);
    EXPECT_EQ(raised.code, PA_OK);
    ASSERT_EQ(raised.bytes.size(), HALDEN_STATUS_MESSAGE);
    EXPECT_EQ(Le16(raised.bytes.data()), 0x1234);
    EXPECT_EQ(Le16(raised.bytes.data() + 2), bit);
    // Clearing a bit raises a message too. It is read here so that the next pass, and the blocked
    // read after the loop, do not find it left over.
    m_halden.SetStatusBits(bit, false);
    EXPECT_EQ(Le16(Read(pipe, 64, PA_WAIT_FOREVER).bytes.data() + 2), 0);
  }

  waiting = BlockedRead(pipe, kStatusIn, 64);
  // BlockedRead has already seen the read waiting, so this close meets a read in progress. It runs
  // on its own thread while the test collects the read's result.
  std::thread closer([&] { EXPECT_EQ(Close(pipe), PA_OK); });
  const TRead ended = waiting.get();
  closer.join();
  EXPECT_EQ(ended.code, PA_ERR_CANCELED);
  EXPECT_TRUE(ended.bytes.empty());
}

TEST_F(UsbPipeTest, AnUnpluggedDeviceFailsItsChannelsAndComesBackWhenReplugged) {
  const int16_t status = OpenStatusPipe();
  const int16_t command = OpenCommandPipe();
  const int16_t enumerator = Open(USB_TYPE_INFO, "USB_Enumerator");
  ASSERT_GT(status, 0);
  ASSERT_GT(command, 0);
  ASSERT_GT(enumerator, 0);
  // Looked up once and used both after the unplugging and after the replugging; the enumerator
  // stays usable because it is not tied to the device.
  const uint32_t count = LookUp(enumerator, USB_FN_GET_DEVICE_COUNT);
  uint16_t devices = 0;

  std::future<TRead> statusRead = BlockedRead(status, kStatusIn, 64);
  std::future<TRead> commandRead = BlockedRead(command, kCommandIn, 0x4000);
  m_halden.Unplug();
  EXPECT_EQ(statusRead.get().code, PA_ERR_HARDWARE);
  EXPECT_EQ(commandRead.get().code, PA_ERR_HARDWARE);
  ASSERT_EQ(io_execute(enumerator, count, nullptr, &devices, 0, 0, 1000), PA_OK);
  // The foreign device is still on the bus.
  EXPECT_EQ(devices, 1);
  EXPECT_EQ(Open(USB_TYPE_DEVICE, kHalden), PA_ERR_DEVICE_OPEN);

  m_halden.Replug();
  ASSERT_EQ(io_execute(enumerator, count, nullptr, &devices, 0, 0, 1000), PA_OK);
  EXPECT_EQ(devices, 2);
  EXPECT_EQ(Read(status, 64, 10).code, PA_ERR_HARDWARE);  // a channel of the old plugging
  const int16_t reopened = OpenStatusPipe();
  ASSERT_GT(reopened, 0);
  m_halden.SetStatusBits(HALDEN_STATUS_RDY, true);
  const TRead fresh = Read(reopened, 64, PA_WAIT_FOREVER);
  EXPECT_EQ(fresh.code, PA_OK);
  EXPECT_EQ(fresh.bytes.size(), HALDEN_STATUS_MESSAGE);
}

}  // namespace
}  // namespace usbtest
