// The command pipe of the Halden USB link: order blocks to the device on
// bulk OUT 1, response blocks back on bulk IN 2.
#pragma once

#include "GdiUsbConn.h"

class CGdiUsbConnCommand : public CGdiUsbConn {
 public:
  // Bytes one read asks the adapter for.
  static constexpr uint32_t kChunk = 0x4000;

  CGdiUsbConnCommand();
  ~CGdiUsbConnCommand() override;

  // Resets the block counter and the stored response, opens the pipe and
  // clears a halt on both its endpoints.
  int16_t open(const char* channelName) override;

  // Sends one block of the order (word 0 = n, the words that follow): 0,
  // -999 for no order, a mutex or buffer code, or -32754 when the transfer
  // failed (a refused write is tried four more times). After a read that
  // kept the bytes of a block shorter than asked, the pipe is cleared first:
  // what comes for an earlier order must not answer this one.
  int16_t write(const uint16_t* order);
  // Reads one response block of expectedWords words (the 3-word header
  // included) and delivers it without header: 0, -999 for no buffer,
  // -32753 when the transfer failed, -32454 when the block did not arrive
  // as expected (the bytes are kept for a read of their length until the
  // next order or clear), or a mutex or buffer code.
  int16_t read(uint16_t* response, uint32_t expectedWords, uint32_t* receivedWords);
  // Drains what the device still sends for the last requested response and
  // drops the bytes a read kept.
  int16_t clear();

  int16_t reallocPaRecvTransMem(uint32_t size);
  int16_t reallocPaSendTransMem(uint32_t size);

  uint32_t getStoredCount() const { return m_StoredCount; }
  uint32_t getBlockCounter() const { return m_BlockCounter; }

 private:
  // The stored block (after the dump) into the caller's buffer.
  int16_t deliver(uint16_t* response, uint32_t* receivedWords);

  uint8_t* m_pRecvBuffer = nullptr;
  uint32_t m_RecvCapacity = 0;
  uint8_t* m_pSendBuffer = nullptr;
  uint32_t m_SendCapacity = 0;
  uint32_t m_StoredCount = 0;  // under the read mutex
  bool m_bComplete = true;
  // A read returned with bytes kept: the pipe is out of step with the
  // orders until a read takes them or a clear drops them.
  std::atomic<bool> m_bOutOfStep{false};
  uint32_t m_BlockCounter = 0;  // under the write mutex
  std::atomic<uint32_t> m_LastRequested{0};
};
