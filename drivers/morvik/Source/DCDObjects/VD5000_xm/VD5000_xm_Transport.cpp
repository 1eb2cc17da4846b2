// The xm codec and the request/response transport of CVD5000_xm.
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include "CTCtrl.h"
#include "VD5000_xm.h"

namespace {

uint16_t WordOf(const T_IO_BUFFER* buffer, uint32_t i) {
  return XmWord(buffer->pData, i);
}

// The rest of a message too long for its buffer is read off the stream in
// pieces of this size and dropped.
constexpr uint32_t kDrainPiece = 4096;

}  // namespace

// ---- codec ----

bool CVD5000_xm::holdsHeader(const CXmLabel& label, CCommTask* task, EXE_ERROR* record, const T_IO_BUFFER* buffer) {
  if (buffer != nullptr && buffer->pData != nullptr && buffer->ulLength >= kXmHeaderBytes) return true;
  SetError(ZUVERROR_WRONG_FORMAT, task, record);
  XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : received message to short (<GENERAL_MSG) : abort (%d - %s)", label.c_str(),
         ZUVERROR_WRONG_FORMAT, "ZUVERROR_WRONG_FORMAT");
  return false;
}

int16_t CVD5000_xm::convertGeneralMsg(CCommTask* task, EXE_ERROR* record, T_IO_BUFFER* buffer) {
  const CXmLabel label = Label("convertGeneralMsg");
  XM_LOG(&m_Log, XM_LOG_TRACE, "-->> %s", label.c_str());
  if (!holdsHeader(label, task, record, buffer)) return Exit(label, ZUVERROR_WRONG_FORMAT, task);
  swapShorts(buffer->pData, kXmHeaderBytes / 2);
  return Exit(label, 0, task);
}

int16_t CVD5000_xm::convertSpecialData(CCommTask* task, EXE_ERROR* record, T_IO_BUFFER* buffer) {
  const CXmLabel label = Label("convertSpecialData");
  XM_LOG(&m_Log, XM_LOG_TRACE, "-->> %s", label.c_str());
  if (!holdsHeader(label, task, record, buffer)) return Exit(label, ZUVERROR_WRONG_FORMAT, task);
  const uint32_t words = WordOf(buffer, 0);
  uint8_t* data = buffer->pData;
  if (IsDmmValueMessage(WordOf(buffer, 3), WordOf(buffer, 4))) {
    if (words != 16 || buffer->ulLength < 32) {
      SetError(ZUVERROR_WRONG_FORMAT, task, record);
      XM_LOG(&m_Log, XM_LOG_ERROR,
             "     %s : received message to short (<T_MSG_DMM_..._GET_VALUE) : abort (%d - %s)", label.c_str(),
             ZUVERROR_WRONG_FORMAT, "ZUVERROR_WRONG_FORMAT");
      return Exit(label, ZUVERROR_WRONG_FORMAT, task);
    }
    for (uint32_t offset = 14; offset < 24; offset += 2) swapShort(data + offset);
    swapDouble(data + 24);
    return Exit(label, 0, task);
  }
  // Never beyond the bytes the buffer holds.
  const uint32_t present = buffer->ulLength / 2;
  const uint32_t end = words < present ? words : present;
  if (end > 7) swapShorts(data + 14, end - 7);
  return Exit(label, 0, task);
}

// ---- transport ----

CMorvikStream& CVD5000_xm::stream() {
  auto* device = dynamic_cast<CMorvik_Device*>(GetDevice());
  return device != nullptr ? device->getStream() : m_OwnStream;
}

CConnection* CVD5000_xm::getRequestConnection() {
  const char* label = "CVD5000_xm::getRequestConnection";
  CDevice* device = GetDevice();
  if (device == nullptr) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : missing device object : abort with NULL", label);
    return nullptr;
  }
  CCommTask task(Placeholder_Call);
  EXE_ERROR record{};
  CConnection* connection = nullptr;
  const int16_t result = device->GetConnectionByConnectId(0, &connection, &task, &record);
  ResetGDIError(&record);
  if (result != 0) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : GetConnectionByConnectId failed (%d - %s) : abort with NULL", label,
           result, task.GetErrorText().c_str());
    return nullptr;
  }
  if (connection == nullptr) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : missing connection object : abort with NULL", label);
  }
  return connection;
}

int16_t CVD5000_xm::readStream(CConnection* connection, CCommTask* task, T_IO_BUFFER* buffer, uint32_t timeoutMs,
                               EXE_ERROR* record) {
  return connection->IOReadSYNC(task, buffer, timeoutMs, record);
}

int16_t CVD5000_xm::writeStream(CConnection* connection, CCommTask* task, T_IO_BUFFER* buffer, uint32_t timeoutMs,
                                EXE_ERROR* record) {
  return connection->IOWriteSYNC(task, buffer, timeoutMs, record);
}

int16_t CVD5000_xm::transmit(CCommTask* task, EXE_ERROR* record, uint8_t* request, uint32_t timeoutMs) {
  const CXmLabel label = Label("transmit");
  const char* l = label.c_str();
  XM_LOG(&m_Log, XM_LOG_TRACE, "-->> %s", l);
  const uint32_t bytes = static_cast<uint32_t>(XmWord(request, 0)) * 2;
  if (bytes < kXmHeaderBytes) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : message memory too small for transmitting : abort (%d)", l,
           XM_FORMAT_SEND);
    return Exit(label, SetError(XM_FORMAT_SEND, task, record), task);
  }
  T_IO_BUFFER buffer{bytes, bytes, request};
  if (int16_t r = convertSpecialData(task, record, &buffer); r != 0) {
    SetError(XM_FORMAT_SEND, task, record);
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : convertSpecialData failed (%d) : abort (%d)", l, r, XM_FORMAT_SEND);
    return Exit(label, XM_FORMAT_SEND, task);
  }
  if (int16_t r = convertGeneralMsg(task, record, &buffer); r != 0) {
    SetError(XM_FORMAT_SEND, task, record);
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : convertGeneralMsg failed (%d) : abort (%d)", l, r, XM_FORMAT_SEND);
    return Exit(label, XM_FORMAT_SEND, task);
  }
  CConnection* connection = streamConnection();
  if (connection == nullptr) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : missing request connection : abort (%d)", l, GDIERROR_RUN_IOERR_OPEN);
    return Exit(label, SetError(GDIERROR_RUN_IOERR_OPEN, task, record), task);
  }
  m_Log.logDump(XM_LOG_DATA, __FILE__, __LINE__, XM_DUMP_SEND, request, buffer.ulLength);
  // The module may answer at once: what led to the request is in the log.
  CGdiLog::FlushBatch();
  if (int16_t r = writeStream(connection, task, &buffer, timeoutMs, record); r != 0) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : IOWriteSYNC failed (%d) : abort", l, r);
    return Exit(label, SetError(r, task, record), task);
  }
  return Exit(label, 0, task);
}

int16_t CVD5000_xm::readUpTo(CConnection* connection, CCommTask* task, EXE_ERROR* record, uint8_t* buffer,
                             uint32_t& have, uint32_t need, uint32_t timeoutMs, const CXmLabel& label) {
  CMorvikStream& shared = stream();
  while (have < need) {
    const uint32_t want = need - have;
    // What an earlier read brought first; else one read of the connection,
    // into the read-ahead room unless the piece asked for fills it anyway.
    uint32_t got = shared.takeAhead(buffer + have, want);
    if (got == 0) {
      uint8_t* ahead = want < CMorvikStream::kAheadBytes ? shared.aheadRoom() : nullptr;
      T_IO_BUFFER piece{ahead != nullptr ? CMorvikStream::kAheadBytes : want, 0,
                        ahead != nullptr ? ahead : buffer + have};
      int16_t r = readStream(connection, task, &piece, timeoutMs, record);
      // -20: fewer bytes than asked for, which is no failure here.
      if (r == -20) r = 0;
      if (r == 0 && piece.ulLength == 0) r = GDIERROR_RUN_IOERR_READ;
      if (r != 0) {
        XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : IOReadSYNC failed (%d) : abort", label.c_str(), r);
        return SetError(r, task, record);
      }
      if (ahead != nullptr) {
        shared.fillAhead(piece.ulLength);
        got = shared.takeAhead(buffer + have, want);
      } else {
        got = piece.ulLength < want ? piece.ulLength : want;
      }
    }
    m_Log.logDump(XM_LOG_DATA, __FILE__, __LINE__, XM_DUMP_RECEIVE, buffer + have, got);
    have += got;
  }
  return 0;
}

int16_t CVD5000_xm::receive(CCommTask* task, EXE_ERROR* record, uint16_t expectedTask, uint16_t expectedMsg,
                            uint8_t* buffer, uint32_t timeoutMs, bool* streamFailed) {
  const CXmLabel label = Label("receive");
  const char* l = label.c_str();
  XM_LOG(&m_Log, XM_LOG_TRACE, "-->> %s", l);
  bool failedStream = false;
  if (streamFailed == nullptr) streamFailed = &failedStream;
  *streamFailed = false;
  const bool listen = expectedTask == kXmUnsolicited && expectedMsg == kXmUnsolicited;
  // The listen pass reads into the receive buffer, where an exchange may
  // complete a message of its own meanwhile (under the response mutex, which
  // the pass takes only for each message): the room of that buffer is known
  // and its first word is not looked at.
  const uint32_t capacityWords =
      listen && buffer == m_pReceiveBuffer ? m_ReceiveBufferSize / 2 : uint32_t{XmWord(buffer, 0)};
  XM_LOG(&m_Log, XM_LOG_INFO, "     %s : Out.Len=%d", l, static_cast<int>(capacityWords));
  const uint32_t capacity = capacityWords * 2;
  if (capacity < kXmHeaderBytes) {
    XM_LOG(&m_Log, XM_LOG_ERROR,
           "     %s : message memory too small for receiving (%d<GENERAL_MSG) : abort (%d)", l,
           static_cast<int>(capacityWords), XM_FORMAT_SEND);
    return Exit(label, SetError(XM_FORMAT_SEND, task, record), task);
  }
  CConnection* connection = streamConnection();
  if (connection == nullptr) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : missing request connection : abort (%d)", l, GDIERROR_RUN_IOERR_OPEN);
    *streamFailed = true;
    return Exit(label, SetError(GDIERROR_RUN_IOERR_OPEN, task, record), task);
  }
  CMorvikStream& shared = stream();
  CGDIMutex& requestMutex = shared.requestMutex();
  CGDIMutex& responseMutex = shared.responseMutex();
  // The listen pass writes the lines of each packet together: what it holds
  // is written before it waits for the transport's mutexes or the next
  // message, and before a report is queued (CIrList::push).
  std::optional<CGdiLog::Batch> batch;
  if (listen) batch.emplace(&m_Log);
  bool heldHere = false;
  uint32_t heldCount = 0;
  // What the pass holds is written before it may wait: for a mutex that
  // another holds, or for the next message when no header was read ahead.
  // While packets come back to back, their lines go out together.
  const auto lockOrFlush = [&](CGDIMutex& mutex, std::optional<uint32_t> waitMs) {
    if (listen && mutex.Lock(0) == 0) return int16_t{0};
    CGdiLog::FlushBatch();
    return waitMs ? mutex.Lock(*waitMs) : mutex.Lock();
  };
  for (int pass = 1;; ++pass) {
    if (!listen) CGdiLog::FlushBatch();
    // A concluding virtual device reads no further (the reply that woke
    // its listen read has been held for its reader).
    if (listen && m_bConcluding) return Exit(label, 0, task);
    if (listen) {
      if (int16_t r = lockOrFlush(requestMutex, std::nullopt); r != 0) {
        XM_LOG(&m_Log, XM_LOG_ERROR,
               "     %s : %s::LockMutex failed (%d) : for expected (RecvTask=hx%04x,RecvMsg=hx%04x) : abort", l,
               requestMutex.GetNameCStr(), r, expectedTask, expectedMsg);
        return Exit(label, SetError(r, task, record), task);
      }
    }
    const int16_t locked = lockOrFlush(responseMutex, timeoutMs);
    if (listen) {
      if (int16_t u = requestMutex.Unlock(); u != 0) {
        XM_LOG(&m_Log, XM_LOG_WARN,
               "     %s : %s::UnLockMutex failed (%d) : for expected (RecvTask=hx%04x,RecvMsg=hx%04x) : ignore", l,
               requestMutex.GetNameCStr(), u, expectedTask, expectedMsg);
      }
    }
    if (locked != 0) {
      XM_LOG(&m_Log, XM_LOG_ERROR,
             "     %s : %s::LockMutex failed (%d) : for expected (RecvTask=hx%04x,RecvMsg=hx%04x) : abort", l,
             responseMutex.GetNameCStr(), locked, expectedTask, expectedMsg);
      return Exit(label, SetError(locked, task, record), task);
    }
    // Everything below ends its pass with the response mutex released.
    const auto leave = [&](int16_t code) {
      responseMutex.Unlock();
      return Exit(label, code, task);
    };
    const auto leaveStream = [&](int16_t code) {
      *streamFailed = true;
      return leave(code);
    };
    XM_LOG(&m_Log, XM_LOG_INFO, "++++ %s : receiving loop (passno. %d) - transceiver section locked\n", l, pass);

    // A reply another reader held for this one. The one this call held
    // itself in an earlier pass waits for its own reader.
    const uint8_t* heldReply = shared.m_pResponseBuffer;
    if (!listen && expectedTask != kXmUnsolicited && expectedMsg != kXmUnsolicited && heldReply != nullptr &&
        XmWord(heldReply, 0) != 0 && !(heldHere && shared.m_HeldCount == heldCount)) {
      const uint16_t heldTask = XmWord(heldReply, 3);
      const uint16_t heldMsg = XmWord(heldReply, 4);
      if (heldTask == expectedTask && heldMsg == expectedMsg) {
        XM_LOG(&m_Log, XM_LOG_INFO, "     %s : correct response in buffer found for (RecvTask=hx%04x,RecvMsg=hx%04x)",
               l, expectedTask, expectedMsg);
        const uint32_t size = static_cast<uint32_t>(XmWord(heldReply, 0)) * 2;
        int16_t result = 0;
        if (capacity < size) {
          result = -20;
          XM_LOG(&m_Log, XM_LOG_ERROR,
                 "     %s : response in buffer for (RecvTask=hx%04x,RecvMsg=hx%04x) to large for target message "
                 "(%d/%d Bytes) : abort (%d)",
                 l, expectedTask, expectedMsg, static_cast<int>(capacity), static_cast<int>(size), result);
        } else {
          std::memcpy(buffer, heldReply, size);
        }
        clearResponseBuffer();
        if (result != 0) SetError(result, task, record);
        return leave(result);
      }
      XM_LOG(&m_Log, XM_LOG_ERROR,
             "     %s : message in response buffer has the wrong recipient (RecvTask=hx%04x,RecvMsg=hx%04x) : expected "
             "(RecvTask=hx%04x,RecvMsg=hx%04x) : delete and ignore",
             l, heldTask, heldMsg, expectedTask, expectedMsg);
      clearResponseBuffer();
    }

    // The header: bytes read ahead of the stream come first, so nothing is
    // carried from one pass to the next.
    if (!listen || shared.aheadBytes() < kXmHeaderBytes) CGdiLog::FlushBatch();
    uint32_t have = 0;
    if (int16_t r = readUpTo(connection, task, record, buffer, have, kXmHeaderBytes, timeoutMs, label); r != 0) {
      return leaveStream(r);
    }
    T_IO_BUFFER header{capacity, have, buffer};
    if (int16_t r = convertGeneralMsg(task, record, &header); r != 0) {
      SetError(XM_FORMAT_RECV, task, record);
      XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : convertGeneralMsg failed (%d) : abort (%d)", l, r, XM_FORMAT_RECV);
      return leave(XM_FORMAT_RECV);
    }
    const uint16_t words = XmWord(buffer, 0);
    const uint16_t recvTask = XmWord(buffer, 3);
    const uint16_t recvMsg = XmWord(buffer, 4);
    // A length below the header's cannot frame the stream: the bytes read are
    // dropped, and whoever reads next starts at a fresh header.
    if (words < 7) {
      XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : message length %d below the header's : abort (%d)", l,
             static_cast<int>(words), XM_FORMAT_RECV);
      return leave(SetError(XM_FORMAT_RECV, task, record));
    }
    const uint32_t size = static_cast<uint32_t>(words) * 2;
    const bool awaited = recvTask == expectedTask && recvMsg == expectedMsg;
    uint8_t* target = buffer;
    uint32_t targetCapacity = capacity;
    uint32_t present = have;
    if (!awaited && present < size) {
      target = m_pReceiveBuffer;
      targetCapacity = m_pReceiveBuffer != nullptr ? m_ReceiveBufferSize : 0;
      if (target != nullptr && target != buffer) {
        std::memcpy(target, buffer, present);
      }
    }
    if (target == nullptr || targetCapacity < size) {
      XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : !!!!! allocated buffer too small (%d/%d Bytes): abort (%d)", l,
             static_cast<int>(size), static_cast<int>(targetCapacity), GDIERROR_EXE_RE_MEM_UNA);
      // The rest of the message is read off the stream and dropped, so the
      // next reader starts at a message boundary.
      uint8_t scratch[kDrainPiece];
      uint32_t left = size - present;
      while (left > 0) {
        uint32_t got = 0;
        const uint32_t piece = left < kDrainPiece ? left : kDrainPiece;
        if (readUpTo(connection, task, nullptr, scratch, got, piece, timeoutMs, label) != 0) break;
        left -= piece;
      }
      return leave(SetError(GDIERROR_EXE_RE_MEM_UNA, task, record));
    }
    if (int16_t r = readUpTo(connection, task, record, target, present, size, timeoutMs, label); r != 0) {
      return leaveStream(r);
    }
    T_IO_BUFFER message{targetCapacity, present, target};
    if (int16_t r = convertSpecialData(task, record, &message); r != 0) {
      SetError(XM_FORMAT_RECV, task, record);
      XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : convertSpecialData failed (%d) : abort (%d)", l, r, XM_FORMAT_RECV);
      return leave(XM_FORMAT_RECV);
    }
    m_Log.logDump(XM_LOG_DATA, __FILE__, __LINE__, XM_DUMP_INTERPRETED, target, present);
    if (awaited) {
      return leave(0);
    }
    if (recvTask == kXmUnsolicited) {
      if (int16_t r = dispatchOtherPacket(target); r != 0) {
        XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : onOtherPacket failed (%d) : ignore", l, r);
      }
    } else if (int16_t r = moveToResponseBuffer(target); r != 0) {
      XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : moveToResponseBuffer failed (%d) : ignore", l, r);
    } else {
      heldHere = true;
      heldCount = shared.m_HeldCount;
    }
    responseMutex.Unlock();
  }
}

int16_t CVD5000_xm::transceive(CCommTask* task, EXE_ERROR* record, uint8_t* request, uint8_t* reply,
                               uint32_t timeoutMs) {
  const CXmLabel label = Label("transceive");
  const char* l = label.c_str();
  XM_LOG(&m_Log, XM_LOG_TRACE, "-->> %s", l);
  const uint16_t sendTask = XmWord(request, 1);
  const uint16_t sendMsg = XmWord(request, 2);
  XmSetWord(request, 5, 0);
  XmSetWord(request, 6, 0);
  CGDIMutex& requestMutex = stream().requestMutex();
  if (int16_t r = requestMutex.Lock(); r != 0) {
    XM_LOG(&m_Log, XM_LOG_ERROR,
           "     %s : %s::LockMutex failed (%d) : for request to (SendTask=hx%04x,SendMsg=hx%04x) : abort", l,
           requestMutex.GetNameCStr(), r, sendTask, sendMsg);
    return Exit(label, SetError(r, task, record), task);
  }
  const uint16_t capacity = XmWord(reply, 0);
  int16_t result = transmit(task, record, request, timeoutMs);
  if (result != 0) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : transmit failed (%d) : abort", l, result);
  } else {
    result = receive(task, record, sendTask, sendMsg, reply, timeoutMs);
    if (result != 0) {
      XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : receive failed (%d) : abort", l, result);
    } else if (XmWord(reply, 0) < capacity) {
      // Every reply of the catalogue is as long as the buffer its request
      // gives it: a shorter one lacks words its caller would read as 0.
      result = XM_FORMAT_RECV;
      XM_LOG(&m_Log, XM_LOG_ERROR,
             "     %s : reply to (SendTask=hx%04x,SendMsg=hx%04x) too short (%d<%d words) : abort (%d)", l, sendTask,
             sendMsg, static_cast<int>(XmWord(reply, 0)), static_cast<int>(capacity), result);
    }
  }
  if (result != 0) SetError(result, task, record);
  requestMutex.Unlock();
  return Exit(label, result, task);
}

int16_t CVD5000_xm::moveToResponseBuffer(const uint8_t* message) {
  CMorvikStream& shared = stream();
  const uint32_t size = static_cast<uint32_t>(XmWord(message, 0)) * 2;
  if (size != shared.m_ResponseBufferSize || shared.m_pResponseBuffer == nullptr) {
    void* grown = std::realloc(shared.m_pResponseBuffer, size);
    if (grown == nullptr) {
      std::free(shared.m_pResponseBuffer);
      shared.m_pResponseBuffer = nullptr;
      shared.m_ResponseBufferSize = 0;
      XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : realloc (%d) failed (%d) : abort", Label("moveToResponseBuffer").c_str(),
             static_cast<int>(size), GDIERROR_EXE_RE_MEM_UNA);
      CCommTask own(Placeholder_Call);
      EXE_ERROR record{};
      SetError(GDIERROR_EXE_RE_MEM_UNA, &own, &record);
      ResetGDIError(&record);
      return GDIERROR_EXE_RE_MEM_UNA;
    }
    shared.m_pResponseBuffer = static_cast<uint8_t*>(grown);
    shared.m_ResponseBufferSize = size;
  }
  std::memcpy(shared.m_pResponseBuffer, message, size);
  ++shared.m_HeldCount;
  return 0;
}

int16_t CVD5000_xm::clearResponseBuffer() {
  CMorvikStream& shared = stream();
  if (shared.m_pResponseBuffer != nullptr) XmSetWord(shared.m_pResponseBuffer, 0, 0);
  return 0;
}

int16_t CVD5000_xm::reopenConnection(CConnection* connection, CCommTask* task, EXE_ERROR* record) {
  return connection->ReopenConnection(true, task, record);
}

int16_t CVD5000_xm::reopenStream(CConnection* connection, CCommTask* task, EXE_ERROR* record) {
  // Readers read only with the response mutex, which is held across the
  // reopen and the drop: one that came between them would take bytes of
  // the old connection, or have the new one's first bytes dropped.
  CMorvikStream& shared = stream();
  CGDIMutex& responseMutex = shared.responseMutex();
  if (int16_t r = responseMutex.Lock(); r != 0) {
    XM_LOG(&m_Log, XM_LOG_ERROR, "     %s : %s::LockMutex failed (%d) : abort", Label("reopenStream").c_str(),
           responseMutex.GetNameCStr(), r);
    return SetError(r, task, record);
  }
  const int16_t r = reopenConnection(connection, task, record);
  shared.dropAhead();
  responseMutex.Unlock();
  return r;
}

GENERAL_MSG CVD5000_xm::GetHeldResponse() {
  CMorvikStream& shared = stream();
  GENERAL_MSG header{};
  if (shared.m_pResponseBuffer != nullptr && XmWord(shared.m_pResponseBuffer, 0) != 0) {
    std::memcpy(&header, shared.m_pResponseBuffer, sizeof(header));
  }
  return header;
}
