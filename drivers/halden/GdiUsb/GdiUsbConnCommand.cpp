#include "GdiUsbConnCommand.h"

#include <algorithm>
#include <cstring>

#include "GdiLog.h"
#include "GdiUsb.h"
#include "GdiUsbConnCtrl.h"

namespace {

constexpr uint32_t kInitialBuffer = 4096;
constexpr uint32_t kWriteTimeoutMs = 30000;
constexpr uint32_t kRetryTimeoutMs = 100;
constexpr int kMaxWriteFailures = 5;
constexpr uint32_t kClearTimeoutMs = 500;
constexpr uint32_t kClearMutexWaitMs = 200;

const UsbPipeDescriptor kCommandPipe = {HALDEN_EP_COMMAND_IN, HALDEN_EP_COMMAND_OUT, {0, 0}, USB_PIPE_TRANSFER_BULK,
                                        {0, 0, 0}};

// Makes a buffer of the pipe at least `size` long; the caller holds the
// buffer's mutex.
int16_t GrowHeld(CPA_API4_3& pa, uint8_t*& buffer, uint32_t& capacity, uint32_t size) {
  if (buffer != nullptr && size <= capacity) return 0;
  void* grown = buffer != nullptr ? pa.os_reallocate(buffer, size) : pa.os_allocate(size);
  if (grown == nullptr) {
    // os_reallocate keeps the old block on failure: it goes too, so that
    // the next request starts afresh.
    if (buffer != nullptr) pa.os_free(buffer);
    buffer = nullptr;
    capacity = 0;
    HALDEN_USB_LOG(HLOG_ERROR, "os_allocate (size=%d) failed (%d) : abort", static_cast<int>(size),
                   GDIERROR_EXE_RE_MEM_UNA);
    return GDIERROR_EXE_RE_MEM_UNA;
  }
  buffer = static_cast<uint8_t*>(grown);
  capacity = size;
  return 0;
}

// The same under the buffer's mutex, for callers that do not hold it.
int16_t Grow(CPA_API4_3& pa, CGDIMutex& mutex, const char* mutexText, uint8_t*& buffer, uint32_t& capacity,
             uint32_t size) {
  const int16_t locked = mutex.Lock();
  if (locked != 0) {
    HALDEN_USB_LOG(HLOG_ERROR, "Didn't get %s : abort", mutexText);
    return locked;
  }
  const int16_t r = GrowHeld(pa, buffer, capacity, size);
  mutex.Unlock();
  return r;
}

}  // namespace

CGdiUsbConnCommand::CGdiUsbConnCommand() : CGdiUsbConn(USB_TYPE_PIPE) {
  m_pRecvBuffer = static_cast<uint8_t*>(os_allocate(kInitialBuffer));
  m_RecvCapacity = m_pRecvBuffer != nullptr ? kInitialBuffer : 0;
  m_pSendBuffer = static_cast<uint8_t*>(os_allocate(kInitialBuffer));
  m_SendCapacity = m_pSendBuffer != nullptr ? kInitialBuffer : 0;
}

CGdiUsbConnCommand::~CGdiUsbConnCommand() {
  // The channel goes first, so that no transfer runs into the buffers.
  conclude();
  if (m_pRecvBuffer != nullptr) os_free(m_pRecvBuffer);
  if (m_pSendBuffer != nullptr) os_free(m_pSendBuffer);
}

int16_t CGdiUsbConnCommand::reallocPaRecvTransMem(uint32_t size) {
  return Grow(*this, m_ReadMutex, "Receive-Buffer-Mutex", m_pRecvBuffer, m_RecvCapacity, size);
}

int16_t CGdiUsbConnCommand::reallocPaSendTransMem(uint32_t size) {
  return Grow(*this, m_WriteMutex, "Send-Buffer-Mutex", m_pSendBuffer, m_SendCapacity, size);
}

int16_t CGdiUsbConnCommand::open(const char* channelName) {
  {
    CGDIMutexLock writeLock(m_WriteMutex);
    m_BlockCounter = 0;
  }
  {
    CGDIMutexLock readLock(m_ReadMutex);
    m_StoredCount = 0;
    m_bComplete = true;
  }
  m_LastRequested = 0;
  close();
  if (m_InitiateStatus != 0) return m_InitiateStatus;
  PA_OPEN_PARAMS record{};
  record.deviceName = channelName;
  record.configuration = &kCommandPipe;
  if (const int16_t r = CGdiUsbConn::open(record); r != 0) return r;
  if (m_pParent == nullptr) {
    HALDEN_USB_LOG(HLOG_ERROR, "Parent USB-Device is null : needed for clearing endpoint : ignore");
    return 0;
  }
  return m_pParent->getCtrl()._USBExt_ClearHaltOnEndpoint(kCommandPipe);
}

int16_t CGdiUsbConnCommand::write(const uint16_t* order) {
  CGDIMutexLock lock(m_WriteMutex);
  if (!lock.IsTaken()) {
    HALDEN_USB_LOG(HLOG_ERROR, "Didn't get Send-Buffer-Mutex : abort");
    return lock.GetResult();
  }
  if (order == nullptr) return HALDEN_ERR_NULL_BUFFER;
  if (m_bOutOfStep) {
    // The rest of a short block, or a block the device sent late, would
    // otherwise be taken as this order's answer.
    HALDEN_USB_LOG(HLOG_WARN, "last response incomplete : clear the pipe before the next order");
    const int16_t cleared = clear();
    HALDEN_USB_LOG(HLOG_WARN, "clearing of data before the next order returned with %d : continue", cleared);
  }
  const uint32_t payload = 2u * order[0] + 2u;
  const uint32_t size = payload + HALDEN_BLOCK_HEADER;
  if (const int16_t r = GrowHeld(*this, m_pSendBuffer, m_SendCapacity, size); r != 0) {
    HALDEN_USB_LOG(HLOG_ERROR, "reallocPaSendTransMem failed (%d) : abort", r);
    return r;
  }
  if (m_pSendBuffer == nullptr) {
    HALDEN_USB_LOG(HLOG_ERROR, "Send buffer is zero (%d) : abort", GDIERROR_EXE_RE_MEM_UNA);
    return GDIERROR_EXE_RE_MEM_UNA;
  }
  const uint16_t number = static_cast<uint16_t>(m_BlockCounter++);
  const uint8_t header[HALDEN_BLOCK_HEADER] = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                                               static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24),
                                               static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8)};
  std::memcpy(m_pSendBuffer, header, sizeof(header));
  std::memcpy(m_pSendBuffer + HALDEN_BLOCK_HEADER, order, payload);

  uint32_t timeout = kWriteTimeoutMs;
  int failures = 0;
  int16_t code;
  for (;;) {
    PA_IO_RESULT result{};
    const int16_t channel = m_hChannel;
    code = channel != 0 ? io_write(channel, m_pSendBuffer, size, &result, 0, timeout) : m_OpenStatus.load();
    HALDEN_USB_LOG(code == 0 ? HLOG_INFO : HLOG_ERROR, "io_write (%d) : %d/%d bytes transmitted", code,
                   static_cast<int>(result.length), static_cast<int>(size));
    if (code == 0) break;
    ++failures;
    HALDEN_USB_LOG(HLOG_ERROR, "io_write failed with %d : error count = %d", code, failures);
    timeout = kRetryTimeoutMs;
    if (code != PA_USB_TRY_AGAIN || failures >= kMaxWriteFailures) break;
  }
  const int32_t level = code == 0 ? HLOG_DATA : HLOG_ERROR;
  HALDEN_USB_LOG(level, "Sending returned with %d : (len=%d)", code, static_cast<int>(size));
  CGdiLog::getLogger(HLOG_PROTO)->logBuffer(level, __FILE__, __LINE__, 1, m_pSendBuffer, size, false);
  return code == 0 ? 0 : GDIERROR_RUN_IOERR_WRITE;
}

int16_t CGdiUsbConnCommand::deliver(uint16_t* response, uint32_t* receivedWords) {
  CGdiLog::getLogger(HLOG_PROTO)->logBuffer(HLOG_DATA, __FILE__, __LINE__, 0, m_pRecvBuffer, m_StoredCount, false);
  if (m_StoredCount > HALDEN_BLOCK_HEADER) {
    const uint32_t bytes = m_StoredCount - HALDEN_BLOCK_HEADER;
    std::memcpy(response, m_pRecvBuffer + HALDEN_BLOCK_HEADER, bytes);
    if (receivedWords != nullptr) *receivedWords = bytes / 2;
  }
  m_StoredCount = 0;
  return 0;
}

int16_t CGdiUsbConnCommand::read(uint16_t* response, uint32_t expectedWords, uint32_t* receivedWords) {
  // A missing buffer is refused before anything is written.
  if (response == nullptr) return HALDEN_ERR_NULL_BUFFER;
  // The read may wait for the device: the lines held are written first.
  CGdiLog::FlushBatch();
  m_LastRequested = expectedWords;
  // The buffer receives the block without its 3 header words: only those
  // words are the caller's to clear.
  const uint32_t bodyWords = expectedWords > 3 ? expectedWords - 3 : 0;
  std::memset(response, 0, 2 * std::min<uint32_t>(bodyWords, 8));
  CGDIMutexLock lock(m_ReadMutex);
  if (!lock.IsTaken()) {
    HALDEN_USB_LOG(HLOG_ERROR, "Didn't get Receive-Buffer-Mutex : abort");
    return lock.GetResult();
  }
  // Bytes left stored when the read returns put the pipe out of step (set
  // while the mutex is still held).
  struct TStep {
    CGdiUsbConnCommand& pipe;
    ~TStep() { pipe.m_bOutOfStep = pipe.m_StoredCount != 0; }
  } step{*this};
  if (receivedWords != nullptr) *receivedWords = 0;
  const uint32_t expected = 2 * expectedWords;
  if (m_StoredCount == expected && m_bComplete) {
    HALDEN_USB_LOG(HLOG_WARN, "data already received completely (len=%d) : no call of io_read",
                   static_cast<int>(m_StoredCount));
    return deliver(response, receivedWords);
  }
  if (!(m_StoredCount == 0 || (m_StoredCount < expected && !m_bComplete))) {
    HALDEN_USB_LOG(HLOG_WARN, "values received (%d/%d : %s) : storing for next request : abort (0)",
                   static_cast<int>(m_StoredCount), static_cast<int>(expected),
                   m_bComplete && m_StoredCount != expected ? "complete" : "incomplete");
    return ZEBERR_STOP;
  }
  const uint32_t storedAtStart = m_StoredCount;
  for (;;) {
    if (const int16_t r = GrowHeld(*this, m_pRecvBuffer, m_RecvCapacity, m_StoredCount + kChunk); r != 0) {
      HALDEN_USB_LOG(HLOG_ERROR, "reallocPaRecvTransMem failed (%d) : abort", r);
      return r;
    }
    if (m_pRecvBuffer == nullptr) {
      HALDEN_USB_LOG(HLOG_ERROR, "Receive buffer is zero (%d) : abort", GDIERROR_EXE_RE_MEM_UNA);
      return GDIERROR_EXE_RE_MEM_UNA;
    }
    const int16_t channel = m_hChannel;
    if (channel == 0) return m_OpenStatus;
    PA_IO_RESULT result{};
    const int16_t code = io_read(channel, m_pRecvBuffer + m_StoredCount, kChunk, &result, 0, PA_WAIT_FOREVER);
    const uint32_t received = std::min(result.length, kChunk);
    m_StoredCount += received;
    HALDEN_USB_LOG(code == 0 ? HLOG_INFO : HLOG_ERROR, "io_read (%d) : %d/%d bytes received -> %d bytes in current buffer",
                   code, static_cast<int>(received), static_cast<int>(expected - storedAtStart),
                   static_cast<int>(m_StoredCount));
    if (code == PA_USB_MORE_DATA) {
      if (m_StoredCount == expected) {
        // The chunk ended with the block's last byte. A device that sends no
        // empty packet after a transfer of whole packets has ended its
        // transfer here; another read would wait for good.
        m_bComplete = true;
        return deliver(response, receivedWords);
      }
      // The device's transfer goes on: the next chunk belongs to the same
      // block, so it is read in this call.
      m_bComplete = false;
      HALDEN_USB_LOG(HLOG_INFO, "transfer is not yet complete : %d bytes stored : read on",
                     static_cast<int>(m_StoredCount));
      continue;
    }
    if (code != 0) {
      HALDEN_USB_LOG(HLOG_INFO, "io_read failed (%d) : abort", code);
      m_StoredCount = 0;
      m_bComplete = true;
      return GDIERROR_RUN_IOERR_READ;
    }
    m_bComplete = true;
    if (m_StoredCount == expected) return deliver(response, receivedWords);
    // An empty transfer before any byte is the empty packet that ended a
    // block an earlier read took whole: it ends nothing of this block.
    if (m_StoredCount == 0) continue;
    if (m_StoredCount < expected) {
      HALDEN_USB_LOG(HLOG_WARN, "values received (%d/%d : %s) : abort with ZEBERR_STOP (%d)",
                     static_cast<int>(m_StoredCount), static_cast<int>(expected), "complete", ZEBERR_STOP);
      return ZEBERR_STOP;
    }
    HALDEN_USB_LOG(HLOG_WARN, "too many data received (%d/%d : %s) : reject data and try again",
                   static_cast<int>(m_StoredCount), static_cast<int>(expected), "complete");
    m_StoredCount = 0;
  }
}

int16_t CGdiUsbConnCommand::clear() {
  const uint32_t words = m_LastRequested;
  if (words == 0) return 0;
  if (const int16_t locked = m_ReadMutex.Lock(kClearMutexWaitMs); locked != 0) {
    HALDEN_USB_LOG(HLOG_ERROR, "CGdiUsbConnCommand::clear : Didn't get Receive-Buffer-Mutex : abort");
    return locked;
  }
  int16_t code = 0;
  const uint32_t size = 2 * words;
  if (const int16_t r = GrowHeld(*this, m_pRecvBuffer, m_RecvCapacity, m_StoredCount + size); r != 0) {
    HALDEN_USB_LOG(HLOG_ERROR, "CGdiUsbConnCommand::clear : reallocPaRecvTransMem failed (%d) : abort", r);
    code = r;
  } else if (m_pRecvBuffer == nullptr) {
    HALDEN_USB_LOG(HLOG_ERROR, "CGdiUsbConnCommand::clear : Receive buffer is zero (%d) : abort",
                   GDIERROR_EXE_RE_MEM_UNA);
    code = GDIERROR_EXE_RE_MEM_UNA;
  } else if (m_hChannel == 0) {
    code = m_OpenStatus;
  } else {
    // The bytes read here are thrown away: they land behind the stored ones.
    uint8_t* target = m_pRecvBuffer + m_StoredCount;
    uint32_t received = 0;
    do {
      PA_IO_RESULT result{};
      code = io_read(m_hChannel, target, size, &result, 0, kClearTimeoutMs);
      received = std::min(result.length, size);
      HALDEN_USB_LOG(code == 0 || code == PA_USB_MORE_DATA ? HLOG_INFO : HLOG_ERROR,
                     "CGdiUsbConnCommand::clear : io_read (%d) : %d/%d bytes received and erased", code,
                     static_cast<int>(received), static_cast<int>(size));
    } while (code == PA_USB_MORE_DATA && m_hChannel != 0);
    CGdiLog::getLogger(HLOG_PROTO)->logBuffer(HLOG_DATA, __FILE__, __LINE__, 0, target, received, false);
  }
  // What a read kept belongs to the response just drained: it goes too.
  m_StoredCount = 0;
  m_bComplete = true;
  m_bOutOfStep = false;
  if (m_ReadMutex.Unlock() != 0) {
    HALDEN_USB_LOG(HLOG_ERROR,
                   "GGDIMutex::UnLockMutex on Receive-Buffer-Mutex failed : risk of steadily blocking : ignore");
  }
  return code;
}
