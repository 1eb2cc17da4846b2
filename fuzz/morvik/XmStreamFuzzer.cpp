// The xm transport's reading side on a byte stream the input makes: the
// first bytes choose the sizes of the reads, the rest is what the module
// sent. Each pass is a listen-mode receive (framing, codec, unsolicited
// packets, held replies) or a receive awaiting one reply into a buffer of a
// size the input chooses. The same input is then taken as scope packets of a
// channel prepared for a data stream, each converted into a measurement
// cycle.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CTCtrl.h"
#include "FuzzSupport.h"
#include "ScopeFeed.h"
#include "VD.h"
#include "VD5000_xm.h"

const GDIDriverInfo g_GDIDriverInfo = {"Morvik", "1.3.4.1 (fuzz)", 0x01030401u, "Fuzz"};

namespace {

constexpr size_t kSizeTable = 8;

class CFuzzXmVD : public CVD5000_xm {
 public:
  CFuzzXmVD(const uint8_t* data, size_t size) : m_Connection("Fuzz", 0, nullptr, 0) {
    // Nothing is logged: the log has no name.
    getLogger(0).SetName("");
    for (size_t i = 0; i < kSizeTable && i < size; ++i) m_Sizes[i] = data[i];
    m_Stream = data + (size < kSizeTable ? size : kSizeTable);
    m_Left = size < kSizeTable ? 0 : size - kSizeTable;
    std::free(m_pReceiveBuffer);
    m_pReceiveBuffer = static_cast<uint8_t*>(std::calloc(1, kXmReceiveBufferBytes));
    m_ReceiveBufferSize = kXmReceiveBufferBytes;
  }

  bool Drained() const { return m_Left == 0; }
  uint8_t NextChoice() { return m_Left > 0 ? m_Stream[0] : 0; }

  int16_t Listen(CCommTask* task) {
    XmSetWord(m_pReceiveBuffer, 0, 0xFFFF);
    return receive(task, nullptr, 0xFFFF, 0xFFFF, m_pReceiveBuffer, 0);
  }

 protected:
  CConnection* streamConnection() override { return &m_Connection; }
  int16_t readStream(CConnection*, CCommTask*, T_IO_BUFFER* buffer, uint32_t, EXE_ERROR*) override {
    buffer->ulLength = 0;
    if (m_Left == 0) return -40;  // the read's time-out: the module is silent
    size_t n = m_Sizes[m_Read++ % kSizeTable];
    if (n == 0 || n > buffer->ulSize) n = buffer->ulSize;
    if (n > m_Left) n = m_Left;
    std::memcpy(buffer->pData, m_Stream, n);
    m_Stream += n;
    m_Left -= n;
    buffer->ulLength = static_cast<uint32_t>(n);
    return 0;
  }

 private:
  CMorvik_CommandConnection m_Connection;
  uint8_t m_Sizes[kSizeTable] = {};
  size_t m_Read = 0;
  const uint8_t* m_Stream = nullptr;
  size_t m_Left = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CFuzzXmVD vd(data, size);
  CCommTask task(Placeholder_Call);
  EXE_ERROR record{};
  for (int pass = 0; !vd.Drained() && pass < 10000; ++pass) {
    if (pass % 2 == 0) {
      vd.Listen(&task);
    } else {
      // A reply of a pair the input names, into a buffer of 7 to 70 words.
      const uint16_t words = static_cast<uint16_t>(7 + vd.NextChoice() % 64);
      std::vector<uint8_t> reply(2u * words, 0);
      XmSetWord(reply.data(), 0, words);
      vd.receive(&task, &record, 3, 58, reply.data(), 0);
    }
  }
  ResetGDIError(&record);
  FeedScopePackets(data, size);
  return 0;
}
