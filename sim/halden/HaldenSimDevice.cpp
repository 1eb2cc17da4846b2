/*
 * Plays a USB device in memory. A block written to the command endpoint is parsed and put to the
 * order model, and the answers are queued as timed transfers which later reads take from the
 * front; a second queue carries status messages. When the stream model gives a period, a timer
 * puts the same order to the model again until a new order, a stop request or an unplug ends it.
 * m_lock guards the device state and is released while the models and the control hook run. Where
 * locks nest, g_streamLock comes first, then m_modelCalls, then m_lock.
 */
#include "HaldenSimDevice.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

#include "Wexfort4_4.h"

namespace haldensim {

namespace {

// Low byte first: 0x1234 is appended as 0x34, 0x12.
void PutLe16(std::vector<uint8_t>& bytes, uint16_t value) {
  bytes.push_back(static_cast<uint8_t>(value));
  bytes.push_back(static_cast<uint8_t>(value >> 8));
}

uint16_t GetLe16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

uint32_t GetLe32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
         (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// A block is well formed when its length field, its word count and the
// bytes received agree.
bool ParseBlock(const uint8_t* data, uint32_t length, THaldenBlock& block) {
  // The smallest block is the header and a count word. This check also has to precede the reads
  // below, which rely on those bytes being there.
  if (length < HALDEN_BLOCK_HEADER + 2 || length % 2 != 0 || GetLe32(data) != length) {
    return false;
  }
  const uint16_t n = GetLe16(data + HALDEN_BLOCK_HEADER);
  // The count leaves out its own word: n = 3 needs the header plus 8 bytes.
  if (HALDEN_BLOCK_HEADER + 2u * (n + 1u) != length) {
    return false;
  }
  block.number = GetLe16(data + 4);
  block.words.resize(n + 1u);
  for (size_t i = 0; i <= n; ++i) {
    // Word 0 is the count itself, which puts the order code in word 1.
    block.words[i] = GetLe16(data + HALDEN_BLOCK_HEADER + 2 * i);
  }
  return true;
}

bool IsStatusEndpoint(uint8_t endpoint) {
  return endpoint == (HALDEN_EP_STATUS_IN | USB_ENDPOINT_IN);
}

// The devices the stream timers reach, by the timer's service id. A tick
// runs under the lock, so a device that goes waits for its tick.
std::mutex g_streamLock;
std::map<uint32_t, CHaldenSimDevice*> g_streams;
// The counter is shared by all devices, so that a timer id points to one device's stream.
std::atomic<uint32_t> g_nextStream{1};

// Removes the device's entries; under g_streamLock.
void ForgetStreams(const CHaldenSimDevice* device) {
  for (auto it = g_streams.begin(); it != g_streams.end();) {
    it = it->second == device ? g_streams.erase(it) : std::next(it);
  }
}

// Takes 16 bits because the index of a control request is passed in as it is; narrowed to 8 bits,
// 0x0181 would pass for endpoint 0x81.
bool IsDeviceEndpoint(uint16_t endpoint) {
  return endpoint == HALDEN_EP_COMMAND_OUT || endpoint == (HALDEN_EP_COMMAND_IN | USB_ENDPOINT_IN) ||
         endpoint == (HALDEN_EP_STATUS_IN | USB_ENDPOINT_IN);
}

}  // namespace

// Puts the count in front of the payload, as the block format wants it: {5, 7} becomes {2, 5, 7}.
std::vector<uint16_t> HaldenWords(std::vector<uint16_t> payload) {
  payload.insert(payload.begin(), static_cast<uint16_t>(payload.size()));
  return payload;
}

CHaldenSimDevice::CHaldenSimDevice(std::string name, uint16_t vendorId, uint16_t productId)
    : m_name(std::move(name)), m_vendorId(vendorId), m_productId(productId) {}

CHaldenSimDevice::~CHaldenSimDevice() {
  {
    // Taking g_streamLock waits for a running tick. Once the entry is gone, a late timer call no
    // longer finds this object.
    std::lock_guard<std::mutex> streams(g_streamLock);
    ForgetStreams(this);
  }
  std::lock_guard<std::mutex> guard(m_lock);
  EndStream();
}

void CHaldenSimDevice::SetOrderModel(TOrderModel model) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_model = std::move(model);
}

void CHaldenSimDevice::SetStreamModel(TStreamModel model) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_streamModel = std::move(model);
}

bool CHaldenSimDevice::Streaming() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_stream.id != 0;
}

// Must be called without m_lock, because it takes g_streamLock first. The epoch is the one the
// caller saw when its order was taken; if it has moved on since, a newer order, a stop or an
// unplug has come between and no timer is started.
void CHaldenSimDevice::StartStream(uint32_t periodMs, const THaldenBlock& order, uint64_t epoch) {
  uint32_t id = g_nextStream.fetch_add(1);
  // Id 0 stands for no stream, so it is skipped when the counter wraps.
  if (id == 0) id = g_nextStream.fetch_add(1);
  {
    std::lock_guard<std::mutex> streams(g_streamLock);
    ForgetStreams(this);
    // The entry is made before the timer starts, so that the first tick finds the device. A tick
    // that comes very early waits on m_lock until m_stream is set.
    g_streams[id] = this;
  }
  std::lock_guard<std::mutex> guard(m_lock);
  if (epoch != m_streamEpoch) return;  // the stream ended before it began
  const uint32_t timer = os_setLPTimer(&CHaldenSimDevice::OnStreamTimer, periodMs, id, 0);
  if (timer != 0) m_stream = TStream{order, id, timer};
}

// Runs under m_lock and therefore leaves the entry in g_streams alone, since g_streamLock may not
// be taken after m_lock. A leftover entry does no harm: StreamTick sees that the id no longer
// matches, and ForgetStreams drops the entry at the next start or in the destructor.
void CHaldenSimDevice::EndStream() {
  // Counts even when nothing streams, so that a StartStream still on its way learns that its order
  // is out of date.
  ++m_streamEpoch;
  if (m_stream.timer != 0) os_killLPTimer(m_stream.timer);
  m_stream = TStream{};
  // Frames the host has not begun to read end with the measurement.
  m_bulkIn.erase(std::remove_if(m_bulkIn.begin(), m_bulkIn.end(),
                                [](const TInTransfer& t) { return t.streamed && t.sent == 0; }),
                 m_bulkIn.end());
}

bool CHaldenSimDevice::StreamTick(uint32_t id) {
  // Held for the whole tick, so that the models are not called for a tick and for a written order
  // at the same time.
  std::lock_guard<std::mutex> calls(m_modelCalls);
  std::unique_lock<std::mutex> lock(m_lock);
  // A timer call may still arrive after its stream ended or was replaced; false makes the caller
  // drop the entry.
  if (m_stream.id != id) return false;
  const THaldenBlock order = m_stream.order;
  const TOrderModel model = m_model;
  const TStreamModel streamModel = m_streamModel;
  lock.unlock();
  THaldenAnswers answers = model ? model(order) : THaldenAnswers{};
  const uint32_t period = streamModel ? streamModel(order, answers) : 0;
  lock.lock();
  // The lock was released during the model calls, so the stream may have ended meanwhile; its
  // answers are then thrown away.
  if (m_stream.id != id) return false;
  if (!m_silent) {
    size_t waiting = static_cast<size_t>(std::count_if(
        m_bulkIn.begin(), m_bulkIn.end(), [](const TInTransfer& t) { return t.streamed && t.sent == 0; }));
    for (auto& words : answers) {
      // Frames beyond the backlog are dropped, so a host that does not read cannot make the queue
      // grow without end. Streamed frames are ready at once and pass by the answer delay and
      // HoldAnswers.
      if (waiting++ < kStreamBacklog) SendAnswer(std::move(words), TClock::now(), true);
    }
  }
  if (period == 0) {
    EndStream();
    return false;
  }
  return true;
}

// The timer carries an id and not a pointer, so a call for a device that is gone finds nothing.
// g_streamLock is held across the tick, which also keeps the iterator valid for the erase.
int32_t CHaldenSimDevice::OnStreamTimer(uint32_t id, uint32_t*) {
  std::lock_guard<std::mutex> streams(g_streamLock);
  const auto it = g_streams.find(id);
  if (it != g_streams.end() && !it->second->StreamTick(id)) g_streams.erase(it);
  return 0;
}

// Goes out even while the device is silent or holds its answers, as neither flag is looked at
// here.
void CHaldenSimDevice::QueueAnswer(const std::vector<uint16_t>& words) {
  std::lock_guard<std::mutex> guard(m_lock);
  SendAnswer(words, TClock::now() + m_answerDelay);
}

// The bytes go out as given, without a header or block number, and the one-off faults for the next
// answer stay pending.
void CHaldenSimDevice::QueueRawTransfer(std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> guard(m_lock);
  QueueBytes(std::move(bytes), TClock::now() + m_answerDelay);
}

std::vector<THaldenBlock> CHaldenSimDevice::Orders() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_orders;
}

std::vector<TUsbRecord> CHaldenSimDevice::Records() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_records;
}

// The predicate runs under m_lock, so it must look only at the records it is given; calling a
// locking method of the device from it would deadlock. Returns false when it still does not hold
// after the given time.
bool CHaldenSimDevice::WaitForRecords(const std::function<bool(const std::vector<TUsbRecord>&)>& ready,
                                      std::chrono::milliseconds patience) {
  std::unique_lock<std::mutex> lock(m_lock);
  return m_changed.wait_for(lock, patience, [&] { return ready(m_records); });
}

// Lets a caller make sure that a read has entered its wait before it goes on, for instance to
// unplug or cancel under it.
bool CHaldenSimDevice::WaitForWaiting(uint8_t endpoint, int count, std::chrono::milliseconds patience) {
  std::unique_lock<std::mutex> lock(m_lock);
  return m_changed.wait_for(lock, patience, [&] { return m_waiting[endpoint] >= count; });
}

uint32_t CHaldenSimDevice::StopRequests() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_stopRequests;
}

void CHaldenSimDevice::SetStatusBits(uint16_t bits, bool on) {
  std::lock_guard<std::mutex> guard(m_lock);
  ChangeStatus(m_firmwareStatus, static_cast<uint16_t>(on ? (m_statusBits | bits) : (m_statusBits & ~bits)));
}

void CHaldenSimDevice::SetFirmwareStatus(uint16_t word) {
  std::lock_guard<std::mutex> guard(m_lock);
  ChangeStatus(word, m_statusBits);
}

// Sends the present status even if it has not changed, unlike ChangeStatus.
void CHaldenSimDevice::SendStatus() {
  std::lock_guard<std::mutex> guard(m_lock);
  QueueStatus();
}

// Queues any bytes, malformed ones too, and leaves the stored status as it is.
void CHaldenSimDevice::QueueRawStatus(std::vector<uint8_t> bytes) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_statusIn.push_back(TInTransfer{std::move(bytes), 0, TClock::now()});
  m_changed.notify_all();
}

uint16_t CHaldenSimDevice::StatusBits() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_statusBits;
}

void CHaldenSimDevice::SetConfigStatus(uint8_t value) {
  Set(m_configStatus, value);
}

void CHaldenSimDevice::SetVersion(const std::array<uint8_t, 4>& version) {
  Set(m_version, version);
}

void CHaldenSimDevice::SetStopAcknowledge(bool on) {
  Set(m_stopAcknowledge, on);
}

void CHaldenSimDevice::SetControlHook(std::function<void(const PA_USB_SETUP& setup, int16_t code)> hook) {
  Set(m_controlHook, std::move(hook));
}

void CHaldenSimDevice::RefuseWrites(uint32_t count) {
  Set(m_refuseWrites, count);
}

void CHaldenSimDevice::TakePartOfNextWrite(uint32_t bytes) {
  Set(m_partialWrite, bytes);
}

void CHaldenSimDevice::SplitAnswers(uint32_t bytes) {
  Set(m_splitAnswers, bytes);
}

void CHaldenSimDevice::SplitNextAnswer(uint32_t bytes, std::chrono::milliseconds late) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_splitNext = bytes;
  m_splitNextLate = late;
}

void CHaldenSimDevice::SetZeroLengthPackets(bool on) {
  Set(m_zeroLengthPackets, on);
}

void CHaldenSimDevice::SetSilent(bool silent) {
  Set(m_silent, silent);
}

// The delay is added when an answer is queued, so transfers already waiting keep their time.
void CHaldenSimDevice::DelayAnswers(std::chrono::milliseconds delay) {
  Set(m_answerDelay, delay);
}

void CHaldenSimDevice::HoldAnswers(bool hold) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_holdAnswers = hold;
  if (!hold) {
    // Held answers go out in the order they were made. Their delay and block numbers count from
    // the release, not from the order.
    std::vector<std::vector<uint16_t>> held;
    held.swap(m_held);
    for (auto& words : held) {
      SendAnswer(std::move(words), TClock::now() + m_answerDelay);
    }
  }
}

void CHaldenSimDevice::GarbleNextAnswer() {
  Set(m_garbleNext, true);
}

void CHaldenSimDevice::ShortenNextAnswer(uint32_t bytes) {
  Set(m_shortenNext, bytes);
}

void CHaldenSimDevice::HaltEndpoint(uint8_t endpoint) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_halted.push_back(endpoint);
}

void CHaldenSimDevice::Unplug() {
  std::lock_guard<std::mutex> guard(m_lock);
  // Waiting reads are woken below and end with PA_ERR_HARDWARE through ChannelCode.
  EndStream();
  m_plugged = false;
  m_changed.notify_all();
}

void CHaldenSimDevice::Replug() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_plugged) {
    m_plugged = true;
    // Channels opened before the unplug carry the old number and stay dead; the host has to open a
    // new one.
    ++m_plugging;
    ResetState();
    m_changed.notify_all();
  }
}

bool CHaldenSimDevice::Plugged() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_plugged;
}

// A device that is plugged in again starts as after power-up.
void CHaldenSimDevice::ResetState() {
  // Only the device's own state is reset. The models, the fault settings and the recorded orders
  // and transfers stay as they were.
  EndStream();
  m_configuration = 1;
  m_halted.clear();
  m_bulkIn.clear();
  m_statusIn.clear();
  m_held.clear();
  m_blockNumber = 0;
  m_firmwareStatus = 0;
  m_statusBits = 0;
}

CHaldenSimDevice::TChannel* CHaldenSimDevice::OpenChannel() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_plugged) {
    return nullptr;
  }
  auto* channel = new TChannel;
  channel->device = this;
  channel->plugging = m_plugging;
  return channel;
}

// The flag stays set, so the channel's later transfers fail as well as the one waiting now.
void CHaldenSimDevice::CancelChannel(TChannel& channel) {
  std::lock_guard<std::mutex> guard(m_lock);
  channel.canceled = true;
  m_changed.notify_all();
}

int16_t CHaldenSimDevice::ChannelCode(const TChannel& channel) const {
  // Cancelling is looked at first, so a cancelled channel reports that even when the device is
  // gone too.
  if (channel.canceled) {
    return PA_ERR_CANCELED;
  }
  if (!m_plugged || channel.plugging != m_plugging) {
    return PA_ERR_HARDWARE;  // the device is gone
  }
  return PA_OK;
}

// Each transfer leaves one record, failed ones included. It is written when the transfer ends, so
// a read that waits appears after writes that finished in the meantime.
int16_t CHaldenSimDevice::Transfer(TChannel& channel, uint8_t endpoint, void* data, uint32_t length,
                                   uint32_t& transferred, uint32_t timeoutMs) {
  transferred = 0;
  std::unique_lock<std::mutex> lock(m_lock);
  TUsbRecord record;
  record.kind = endpoint == HALDEN_EP_COMMAND_OUT ? TUsbRecord::EKind::BulkOut
                : IsStatusEndpoint(endpoint)      ? TUsbRecord::EKind::InterruptIn
                                                  : TUsbRecord::EKind::BulkIn;
  record.endpoint = endpoint;
  record.length = length;
  auto* bytes = static_cast<uint8_t*>(data);
  int16_t code = ChannelCode(channel);
  // Checked once at the start: a halt set while a read is already waiting does not end that read.
  if (code == PA_OK && (m_configuration == 0 || !IsDeviceEndpoint(endpoint) ||
                        std::find(m_halted.begin(), m_halted.end(), endpoint) != m_halted.end())) {
    code = PA_ERR_HARDWARE;  // stalled, or no such endpoint in this configuration
  }
  if (code == PA_OK) {
    if (endpoint == HALDEN_EP_COMMAND_OUT) {
      if (length > 0) {
        // Records all that the host offered, even if Write refuses it or takes only a part.
        record.data.assign(bytes, bytes + length);
      }
      code = Write(bytes, length, transferred, lock);
    } else {
      code = Read(channel, endpoint, IsStatusEndpoint(endpoint) ? m_statusIn : m_bulkIn, bytes, length,
                  transferred, timeoutMs, lock);
      if (transferred > 0) {
        record.data.assign(bytes, bytes + transferred);
      }
    }
  }
  record.code = code;
  Record(std::move(record));
  return code;
}

int16_t CHaldenSimDevice::Write(const uint8_t* data, uint32_t length, uint32_t& transferred,
                                std::unique_lock<std::mutex>& lock) {
  // A refused write takes no bytes and leaves a running stream alone, since the order never
  // reaches the device.
  if (m_refuseWrites > 0) {
    --m_refuseWrites;
    return PA_USB_TRY_AGAIN;
  }
  if (m_partialWrite > 0) {
    // The part that was taken is discarded and not joined with the next write; the host has to
    // send the whole block again.
    transferred = std::min(m_partialWrite, length);
    m_partialWrite = 0;
    return PA_ERR_TIMEOUT;
  }
  transferred = length;
  THaldenBlock order;
  if (!ParseBlock(data, length, order)) {
    return PA_OK;  // taken, but nothing the device can act on
  }
  m_orders.push_back(order);
  // A new order ends the measurement that streams.
  EndStream();
  TOrderModel model = m_model;
  if (!model) {
    return PA_OK;
  }
  const TStreamModel streamModel = m_streamModel;
  // The model is the test's code: it may call back into the device.
  const uint64_t plugging = m_plugging;
  // Read after EndStream, so any later change means that something else ended this order's
  // measurement.
  const uint64_t epoch = m_streamEpoch;
  lock.unlock();
  THaldenAnswers answers;
  uint32_t period = 0;
  {
    // One hold covers both calls, so no tick or other order gets between them; the stream model
    // may depend on the state the order model has just left.
    std::lock_guard<std::mutex> calls(m_modelCalls);
    answers = model(order);
    if (streamModel) period = streamModel(order, answers);
  }
  lock.lock();
  // The device may have been unplugged, even plugged in again, while the model ran. Its answers
  // then belong to the earlier session and are dropped, and no stream starts.
  if (m_silent || !m_plugged || m_plugging != plugging) {
    return PA_OK;
  }
  // The delay counts from the end of the model call, and all answers to one order share it.
  const TClock::time_point readyAt = TClock::now() + m_answerDelay;
  for (auto& words : answers) {
    if (m_holdAnswers) {
      m_held.push_back(std::move(words));
    } else {
      SendAnswer(std::move(words), readyAt);
    }
  }
  if (period != 0) {
    // A tick holds g_streamLock while it waits for m_lock. Calling StartStream with m_lock held
    // would take the two the other way round and could deadlock.
    lock.unlock();
    StartStream(period, order, epoch);
    lock.lock();
  }
  return PA_OK;
}

void CHaldenSimDevice::SendAnswer(std::vector<uint16_t> words, TClock::time_point readyAt, bool streamed) {
  std::vector<uint8_t> bytes;
  const uint32_t length = HALDEN_BLOCK_HEADER + 2 * static_cast<uint32_t>(words.size());
  bytes.reserve(length);
  // The header gives the full length in two halves, low half first. It is not corrected when the
  // block is shortened below, so the host sees a length that does not match.
  PutLe16(bytes, static_cast<uint16_t>(length));
  PutLe16(bytes, static_cast<uint16_t>(length >> 16));
  PutLe16(bytes, m_blockNumber++);
  for (uint16_t word : words) {
    // Garbling inverts the words, the count included, and spares the header: 0x0003 goes out as
    // 0xFFFC.
    PutLe16(bytes, m_garbleNext ? static_cast<uint16_t>(~word) : word);
  }
  m_garbleNext = false;
  // The cut is limited to the block's size; a larger one leaves an empty transfer.
  bytes.erase(bytes.end() - static_cast<ptrdiff_t>(std::min<size_t>(m_shortenNext, bytes.size())),
              bytes.end());
  m_shortenNext = 0;
  // A 20-byte block split at 8 gives 8 bytes now and 12 bytes after the extra delay. A split point
  // at or beyond the end sends the block whole, and the request is used up all the same.
  if (m_splitNext > 0 && m_splitNext < bytes.size()) {
    const auto at = bytes.begin() + static_cast<ptrdiff_t>(m_splitNext);
    QueueBytes(std::vector<uint8_t>(bytes.begin(), at), readyAt, streamed);
    QueueBytes(std::vector<uint8_t>(at, bytes.end()), readyAt + m_splitNextLate, streamed);
    m_splitNext = 0;
    return;
  }
  m_splitNext = 0;
  if (m_splitAnswers == 0) {
    QueueBytes(std::move(bytes), readyAt, streamed);
    return;
  }
  // Each piece is a transfer of its own: 20 bytes in steps of 8 go out as 8, 8 and 4.
  for (size_t offset = 0; offset < bytes.size(); offset += m_splitAnswers) {
    const size_t end = std::min(bytes.size(), offset + m_splitAnswers);
    QueueBytes(std::vector<uint8_t>(bytes.begin() + static_cast<ptrdiff_t>(offset),
                                    bytes.begin() + static_cast<ptrdiff_t>(end)),
               readyAt, streamed);
  }
}

void CHaldenSimDevice::QueueBytes(std::vector<uint8_t> bytes, TClock::time_point readyAt, bool streamed) {
  m_bulkIn.push_back(TInTransfer{std::move(bytes), 0, readyAt, streamed});
  m_changed.notify_all();
}

// A read takes from the transfer the device has ready: all of it when it
// fits, else as much as fits, and then the device's transfer goes on
// (PA_USB_MORE_DATA) with the next read. Without zero-length packets a
// transfer that fills the read exactly with whole packets looks the same.
int16_t CHaldenSimDevice::Read(TChannel& channel, uint8_t endpoint, std::deque<TInTransfer>& queue,
                               uint8_t* data, uint32_t length, uint32_t& transferred, uint32_t timeoutMs,
                               std::unique_lock<std::mutex>& lock) {
  const bool forever = timeoutMs == PA_WAIT_FOREVER;
  const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
  int16_t code = PA_OK;
  // Counted and announced before the wait, for WaitForWaiting.
  ++m_waiting[endpoint];
  m_changed.notify_all();
  for (;;) {
    // The channel comes before the data, so a cancelled read returns no bytes even if a transfer
    // is ready. Data in turn comes before the deadline, so a timeout of 0 still takes what is
    // there.
    code = ChannelCode(channel);
    if (code != PA_OK) {
      break;
    }
    const TClock::time_point now = TClock::now();
    // Only the front is looked at, so a late transfer holds back those behind it and the order is
    // kept.
    if (!queue.empty() && queue.front().readyAt <= now) {
      break;
    }
    if (!forever && now >= deadline) {
      code = PA_ERR_TIMEOUT;
      break;
    }
    TClock::time_point wakeAt = forever ? TClock::time_point::max() : deadline;
    // Wakes for the front transfer when it becomes ready before the deadline, as nobody signals
    // that moment.
    if (!queue.empty()) {
      wakeAt = std::min(wakeAt, queue.front().readyAt);
    }
    // Waiting without a deadline avoids passing the largest time point to wait_until, where
    // converting it can overflow.
    if (wakeAt == TClock::time_point::max()) {
      m_changed.wait(lock);
    } else {
      m_changed.wait_until(lock, wakeAt);
    }
  }
  --m_waiting[endpoint];
  if (code != PA_OK) {
    return code;
  }
  TInTransfer& front = queue.front();
  // A 100-byte transfer read with room for 64 gives 64 bytes and PA_USB_MORE_DATA, then 36 bytes
  // and PA_OK.
  const size_t left = front.bytes.size() - front.sent;
  const size_t taken = std::min<size_t>(left, length);
  if (taken > 0) {
    std::memcpy(data, front.bytes.data() + front.sent, taken);
  }
  front.sent += taken;
  transferred = static_cast<uint32_t>(taken);
  if (front.sent < front.bytes.size()) {
    return PA_USB_MORE_DATA;
  }
  queue.pop_front();
  // The transfer has already been removed, so the read that follows this answer waits for the next
  // one or times out.
  if (!m_zeroLengthPackets && !IsStatusEndpoint(endpoint) && length > 0 && taken == length &&
      length % kBulkPacket == 0) {
    return PA_USB_MORE_DATA;
  }
  return PA_OK;
}

// The host gets a message only when a word really changes; setting a bit that is already set stays
// quiet.
void CHaldenSimDevice::ChangeStatus(uint16_t word, uint16_t bits) {
  if (word != m_firmwareStatus || bits != m_statusBits) {
    m_firmwareStatus = word;
    m_statusBits = bits;
    QueueStatus();
  }
}

void CHaldenSimDevice::QueueStatus() {
  std::vector<uint8_t> message;
  // Four bytes, the firmware word first: 0x0001 with bits 0x8000 goes out as 01 00 00 80.
  PutLe16(message, m_firmwareStatus);
  PutLe16(message, m_statusBits);
  m_statusIn.push_back(TInTransfer{std::move(message), 0, TClock::now()});
  m_changed.notify_all();
}

int16_t CHaldenSimDevice::Control(TChannel& channel, const PA_USB_SETUP& setup, void* data,
                                  uint32_t& transferred) {
  std::function<void(const PA_USB_SETUP&, int16_t)> hook;
  int16_t code;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    code = Answer(channel, setup, data, transferred);
    // Copied under the lock and called after it, so the hook may call back into the device. The
    // request's record is already written by then.
    hook = m_controlHook;
  }
  if (hook) {
    hook(setup, code);
  }
  return code;
}

int16_t CHaldenSimDevice::Answer(TChannel& channel, const PA_USB_SETUP& setup, void* data,
                                 uint32_t& transferred) {
  transferred = 0;
  TUsbRecord record;
  record.kind = TUsbRecord::EKind::Control;
  record.setup = setup;
  record.length = setup.length;
  auto* bytes = static_cast<uint8_t*>(data);
  const bool toHost = (setup.requestType & USB_ENDPOINT_IN) != 0;
  // The request type holds the direction in bit 7, the type in bits 5 and 6 and the recipient
  // below: 0xC0 is to the host, type 2, recipient 0.
  const uint8_t type = (setup.requestType >> 5) & 0x03;
  const uint8_t recipient = setup.requestType & 0x1F;
  if (!toHost && setup.length > 0) {
    record.data.assign(bytes, bytes + setup.length);
  }
  int16_t code = ChannelCode(channel);
  if (code == PA_OK) {
    if (type == USB_REQUEST_VENDOR && recipient == USB_RECIPIENT_DEVICE && toHost) {
      code = VendorRequest(setup, bytes, transferred);
      if (transferred > 0) {
        record.data.assign(bytes, bytes + transferred);
      }
    } else if (type == USB_REQUEST_STANDARD && recipient == USB_RECIPIENT_ENDPOINT && !toHost &&
               setup.request == USB_REQ_CLEAR_FEATURE && setup.value == USB_FEATURE_ENDPOINT_HALT &&
               IsDeviceEndpoint(setup.index)) {
      // Removes every entry of the endpoint, as it may have been halted more than once; clearing
      // one that is not halted succeeds too.
      m_halted.erase(std::remove(m_halted.begin(), m_halted.end(), setup.index), m_halted.end());
    } else {
      code = PA_ERR_HARDWARE;  // the device stalls what it does not know
    }
  }
  record.code = code;
  Record(std::move(record));
  return code;
}

int16_t CHaldenSimDevice::VendorRequest(const PA_USB_SETUP& setup, uint8_t* data, uint32_t& transferred) {
  switch (setup.request) {
    case HALDEN_REQ_CONFIG_STATUS:
      // The host gets no more than it asked for, and a request of length 0 succeeds without data.
      transferred = std::min<uint32_t>(setup.length, 1);
      if (transferred > 0) {
        std::memcpy(data, &m_configStatus, transferred);
      }
      return PA_OK;
    case HALDEN_REQ_VERSION:
      transferred = std::min<uint32_t>(setup.length, static_cast<uint32_t>(m_version.size()));
      if (transferred > 0) {
        std::memcpy(data, m_version.data(), transferred);
      }
      return PA_OK;
    case HALDEN_REQ_STOP:
      if (setup.value == HALDEN_STOP_SET) {
        // The instrument stops its measurement.
        EndStream();
        // Every stop request is counted, but a repeated one queues no status message while the bit
        // is still set.
        ++m_stopRequests;
        ChangeStatus(m_firmwareStatus, m_statusBits | HALDEN_STATUS_STOPQ);
        return PA_OK;
      }
      if (setup.value == HALDEN_STOP_CLEAR) {
        // Without the acknowledge setting the request still succeeds but the bit stays on, which a
        // host can notice only from the status.
        if (m_stopAcknowledge) {
          ChangeStatus(m_firmwareStatus, static_cast<uint16_t>(m_statusBits & ~HALDEN_STATUS_STOPQ));
        }
        return PA_OK;
      }
      return setup.value == HALDEN_STOP_PERMIT_KEY ? PA_OK : PA_ERR_HARDWARE;
    default:
      return PA_ERR_HARDWARE;
  }
}

int16_t CHaldenSimDevice::SetConfiguration(TChannel& channel, uint8_t configuration) {
  std::lock_guard<std::mutex> guard(m_lock);
  TUsbRecord record;
  record.kind = TUsbRecord::EKind::SetConfiguration;
  record.configuration = configuration;
  int16_t code = ChannelCode(channel);
  if (code == PA_OK) {
    // Configuration 0 is accepted and makes later transfers fail in Transfer until 1 is set.
    // Either value clears the halts.
    if (configuration <= 1) {
      m_configuration = configuration;
      m_halted.clear();
    } else {
      code = PA_ERR_HARDWARE;
    }
  }
  record.code = code;
  Record(std::move(record));
  return code;
}

// Called under m_lock; the signal lets WaitForRecords test its condition again.
void CHaldenSimDevice::Record(TUsbRecord record) {
  m_records.push_back(std::move(record));
  m_changed.notify_all();
}

}  // namespace haldensim
