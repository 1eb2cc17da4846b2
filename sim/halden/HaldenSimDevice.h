// One simulated Halden instrument on USB, seen from the device's side: it
// takes order blocks on bulk OUT 1 and sends response blocks on bulk IN 2,
// sends 4-byte status messages on interrupt IN 3 and answers the vendor
// requests, CLEAR_FEATURE on its endpoints and a change of configuration.
//
// Orders are answered by an order model (a per-test script for now). A
// stream model may let the device go on answering an order unasked, as the
// instrument sends the frames of a running measurement on its own clock.
// The device records every transfer and request, and injects faults on demand:
// refused and partial writes, answers split into short transfers (also one
// whose rest comes late), silence, late or held answers, garbled and short
// blocks, blocks of whole packets without the zero-length packet that ends
// them, halted endpoints, unplug and replug, a missing stop acknowledgement,
// and any status bits and firmware status word.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "PaUsbBackend.h"

namespace haldensim {

// An order block as the device received it.
struct THaldenBlock {
  uint16_t number = 0;
  std::vector<uint16_t> words;  // words[0] = n, the number of words that follow
};

// What the device saw, in order. Data are the bytes that went over the bus
// (OUT: what the host sent, IN: what the device answered).
struct TUsbRecord {
  enum class EKind { BulkOut, BulkIn, InterruptIn, Control, SetConfiguration };
  EKind kind = EKind::BulkOut;
  uint8_t endpoint = 0;       // transfers
  PA_USB_SETUP setup{};       // control requests
  uint8_t configuration = 0;  // SetConfiguration
  uint32_t length = 0;        // bytes the host asked to move
  std::vector<uint8_t> data;
  int16_t code = PA_OK;
};

// The response blocks to one order: each the words of a block, word 0 (n)
// included. The device puts length and its block number in front.
using THaldenAnswers = std::vector<std::vector<uint16_t>>;
using TOrderModel = std::function<THaldenAnswers(const THaldenBlock& order)>;
// After an order was answered: every how many milliseconds of the
// adapter's clock the device answers it again unasked (0: never). Asked
// again after each such answer, which ends the stream when it says 0.
using TStreamModel = std::function<uint32_t(const THaldenBlock& order, const THaldenAnswers& answers)>;

// Builds the words of a block from what follows word 0.
std::vector<uint16_t> HaldenWords(std::vector<uint16_t> payload);

class CHaldenSimDevice {
 public:
  // One channel's handle on the device (the backend's device pointer).
  struct TChannel {
    CHaldenSimDevice* device = nullptr;
    uint64_t plugging = 0;  // the plugging it was opened in
    bool canceled = false;  // under the device's lock
  };

  CHaldenSimDevice(std::string name, uint16_t vendorId, uint16_t productId);
  ~CHaldenSimDevice();
  CHaldenSimDevice(const CHaldenSimDevice&) = delete;
  CHaldenSimDevice& operator=(const CHaldenSimDevice&) = delete;

  const std::string& Name() const { return m_name; }
  uint16_t VendorId() const { return m_vendorId; }
  uint16_t ProductId() const { return m_productId; }

  // -- orders and answers
  void SetOrderModel(TOrderModel model);
  // A stream runs on an adapter timer from the answer of its order to the
  // next order, the stop request, an unplugging or the model's 0. Answers
  // the host has not begun to read when it ends are dropped; at most
  // kStreamBacklog of them wait (the instrument's buffer), later ones are
  // lost.
  void SetStreamModel(TStreamModel model);
  // Whether a stream runs.
  bool Streaming() const;
  // Sends a block (words from word 0 on) or raw bytes as one transfer,
  // without an order.
  void QueueAnswer(const std::vector<uint16_t>& words);
  void QueueRawTransfer(std::vector<uint8_t> bytes);
  // The well-formed order blocks received, in order.
  std::vector<THaldenBlock> Orders() const;

  // -- what happened
  std::vector<TUsbRecord> Records() const;
  // Waits until `ready` holds for the records; false after `patience`.
  bool WaitForRecords(const std::function<bool(const std::vector<TUsbRecord>&)>& ready,
                      std::chrono::milliseconds patience = kPatience);
  // Waits until `count` transfers are blocked on the endpoint (0x82, 0x83).
  bool WaitForWaiting(uint8_t endpoint, int count, std::chrono::milliseconds patience = kPatience);
  // Times the stop request (vendor request 3, value 0) arrived.
  uint32_t StopRequests() const;

  // -- status
  // Each change sends a status message; SendStatus sends one anyway.
  void SetStatusBits(uint16_t bits, bool on);
  void SetFirmwareStatus(uint16_t word);
  void SendStatus();
  // Sends these bytes as one transfer on the status endpoint (a message of
  // the wrong length, for instance).
  void QueueRawStatus(std::vector<uint8_t> bytes);
  uint16_t StatusBits() const;
  void SetConfigStatus(uint8_t value);
  void SetVersion(const std::array<uint8_t, 4>& version);
  // Off: the request that clears the stop-queued state leaves it set.
  void SetStopAcknowledge(bool on);
  // Called on the requesting thread once a control request is answered and
  // recorded, outside the device's lock: a test holds the requester there
  // until the host's other threads have done with the answer's effects
  // (null: none). The hook must return.
  void SetControlHook(std::function<void(const PA_USB_SETUP& setup, int16_t code)> hook);

  // -- faults
  // The next `count` writes are not taken (PA_USB_TRY_AGAIN, nothing sent).
  void RefuseWrites(uint32_t count);
  // The next write takes only `bytes` and then times out; the device drops
  // the piece.
  void TakePartOfNextWrite(uint32_t bytes);
  // Answers go out as transfers of at most `bytes` (0: whole blocks).
  void SplitAnswers(uint32_t bytes);
  // The next answer goes out as two transfers: its first `bytes` at once,
  // the rest `late` after them.
  void SplitNextAnswer(uint32_t bytes, std::chrono::milliseconds late);
  // Off: the device sends no zero-length packet after a transfer of whole
  // packets (kBulkPacket bytes each), so a read that such a transfer fills
  // to its last byte cannot see that it ended: it answers PA_USB_MORE_DATA,
  // and the next read waits for the next transfer. On at first.
  void SetZeroLengthPackets(bool on);
  // Orders are taken but not answered.
  void SetSilent(bool silent);
  // Answers become readable this long after their order.
  void DelayAnswers(std::chrono::milliseconds delay);
  // While held, answers wait; releasing sends what waits.
  void HoldAnswers(bool hold);
  // The next answer has its words inverted; the next answer loses its last
  // `bytes` (its length field still counts them).
  void GarbleNextAnswer();
  void ShortenNextAnswer(uint32_t bytes);
  // Transfers on the endpoint fail until CLEAR_FEATURE(ENDPOINT_HALT).
  void HaltEndpoint(uint8_t endpoint);
  // Unplugged, the device is not listed, cannot be opened and fails every
  // transfer of its channels, also those blocked now. Replugged, it is
  // listed again in a fresh state; channels of the old plugging stay dead.
  void Unplug();
  void Replug();
  bool Plugged() const;

  // -- the backend's side
  TChannel* OpenChannel();  // null while unplugged
  void CancelChannel(TChannel& channel);
  int16_t Transfer(TChannel& channel, uint8_t endpoint, void* data, uint32_t length, uint32_t& transferred,
                   uint32_t timeoutMs);
  int16_t Control(TChannel& channel, const PA_USB_SETUP& setup, void* data, uint32_t& transferred);
  int16_t SetConfiguration(TChannel& channel, uint8_t configuration);

  static constexpr std::chrono::milliseconds kPatience{60000};
  static constexpr size_t kStreamBacklog = 64;
  // The packet size of the bulk endpoints (a high-speed device).
  static constexpr uint32_t kBulkPacket = 512;

 private:
  using TClock = std::chrono::steady_clock;

  // One transfer the device has ready on an IN endpoint.
  struct TInTransfer {
    std::vector<uint8_t> bytes;
    size_t sent = 0;
    TClock::time_point readyAt{};
    bool streamed = false;  // sent unasked, by a stream
  };
  // The order the device answers again on its timer.
  struct TStream {
    THaldenBlock order;
    uint32_t id = 0;  // the timer's service id; 0: no stream
    uint32_t timer = 0;
  };

  // Sets a setting of the device under its lock.
  template <class T, class V>
  void Set(T& field, V value) {
    std::lock_guard<std::mutex> guard(m_lock);
    field = value;
  }

  // Under m_lock.
  int16_t ChannelCode(const TChannel& channel) const;
  int16_t Answer(TChannel& channel, const PA_USB_SETUP& setup, void* data, uint32_t& transferred);
  int16_t Write(const uint8_t* data, uint32_t length, uint32_t& transferred,
                std::unique_lock<std::mutex>& lock);
  int16_t Read(TChannel& channel, uint8_t endpoint, std::deque<TInTransfer>& queue, uint8_t* data,
               uint32_t length, uint32_t& transferred, uint32_t timeoutMs,
               std::unique_lock<std::mutex>& lock);
  void SendAnswer(std::vector<uint16_t> words, TClock::time_point readyAt, bool streamed = false);
  void QueueBytes(std::vector<uint8_t> bytes, TClock::time_point readyAt, bool streamed = false);
  // The stream of an answered order, when the stream model gives it one.
  // Without the lock held.
  void StartStream(uint32_t periodMs, const THaldenBlock& order, uint64_t epoch);
  // Under m_lock.
  void EndStream();
  // One answer of the stream `id`; false when that stream has ended.
  bool StreamTick(uint32_t id);
  static int32_t OnStreamTimer(uint32_t id, uint32_t* info);
  void ChangeStatus(uint16_t word, uint16_t bits);
  void QueueStatus();
  int16_t VendorRequest(const PA_USB_SETUP& setup, uint8_t* data, uint32_t& transferred);
  void Record(TUsbRecord record);
  void ResetState();

  const std::string m_name;
  const uint16_t m_vendorId;
  const uint16_t m_productId;

  mutable std::mutex m_lock;
  mutable std::condition_variable m_changed;
  TOrderModel m_model;
  TStreamModel m_streamModel;
  TStream m_stream;
  // Counts the ends of streams (orders, stop requests, unpluggings): an
  // answered order starts its stream only when none came since.
  uint64_t m_streamEpoch = 0;
  // One model call at a time, so that an answer of an ended stream cannot
  // follow the next order's into the model.
  std::mutex m_modelCalls;
  std::vector<THaldenBlock> m_orders;
  std::vector<TUsbRecord> m_records;
  std::map<uint8_t, int> m_waiting;
  uint32_t m_stopRequests = 0;

  bool m_plugged = true;
  uint64_t m_plugging = 1;
  uint8_t m_configuration = 1;
  std::vector<uint8_t> m_halted;
  std::deque<TInTransfer> m_bulkIn;
  std::deque<TInTransfer> m_statusIn;
  std::vector<std::vector<uint16_t>> m_held;
  uint16_t m_blockNumber = 0;
  uint16_t m_firmwareStatus = 0;
  uint16_t m_statusBits = 0;
  uint8_t m_configStatus = 1;
  std::array<uint8_t, 4> m_version{2, 0, 2, 14};
  bool m_stopAcknowledge = true;
  std::function<void(const PA_USB_SETUP&, int16_t)> m_controlHook;

  uint32_t m_refuseWrites = 0;
  uint32_t m_partialWrite = 0;
  uint32_t m_splitAnswers = 0;
  uint32_t m_splitNext = 0;
  std::chrono::milliseconds m_splitNextLate{0};
  bool m_zeroLengthPackets = true;
  bool m_silent = false;
  std::chrono::milliseconds m_answerDelay{0};
  bool m_holdAnswers = false;
  bool m_garbleNext = false;
  uint32_t m_shortenNext = 0;
};

}  // namespace haldensim
