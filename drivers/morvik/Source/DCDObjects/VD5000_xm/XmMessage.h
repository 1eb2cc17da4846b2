// The xm message: 16-bit words, big-endian on the wire, headed by the
// seven-word GENERAL_MSG; the byte-order helpers of its codec.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct GENERAL_MSG {
  uint16_t Len;  // words of the whole message, header included
  uint16_t SendTask;
  uint16_t SendMsg;
  uint16_t RecvTask;  // 0xFFFF: an unsolicited packet of the module
  uint16_t RecvMsg;
  uint16_t Reserved;
  uint16_t ServerError;  // a reply's result, 0 for success
};
#pragma pack(pop)
static_assert(sizeof(GENERAL_MSG) == 14);

inline constexpr uint32_t kXmHeaderBytes = 14;
inline constexpr uint16_t kXmUnsolicited = 0xFFFF;
// The converters' length failure; the transport turns it into FORMAT_SEND or
// FORMAT_RECV.
inline constexpr int16_t ZUVERROR_WRONG_FORMAT = -32451;
inline constexpr int16_t XM_FORMAT_RECV = -32710;
inline constexpr int16_t XM_FORMAT_SEND = -32709;

// 0 not yet known, 1 little-endian host (bytes are swapped), 2 big-endian;
// worked out by the first conversion and never reset.
uint8_t hostByteOrder();

// Exchange the two bytes, or reverse the eight, unless the host is
// big-endian; the same pointer back.
uint8_t* swapShort(uint8_t* p);
uint8_t* swapDouble(uint8_t* p);
// swapShort on count words from p on, in one pass.
void swapShorts(uint8_t* p, uint32_t count);

// Word i of a message in host order (bytes read as they lie in memory).
inline uint16_t XmWord(const uint8_t* message, uint32_t i) {
  uint16_t w;
  __builtin_memcpy(&w, message + 2 * i, 2);
  return w;
}
inline void XmSetWord(uint8_t* message, uint32_t i, uint16_t value) {
  __builtin_memcpy(message + 2 * i, &value, 2);
}

// The header of a request of `words` words to (task, msg), sender and
// receiver alike; words 5 and 6 are the transport's.
inline void XmSetRequestHeader(uint8_t* request, uint16_t words, uint16_t task, uint16_t msg) {
  XmSetWord(request, 0, words);
  XmSetWord(request, 1, task);
  XmSetWord(request, 2, msg);
  XmSetWord(request, 3, task);
  XmSetWord(request, 4, msg);
}

// Whether a message to (task, msg) is the DMM value message, whose words 12
// to 15 carry one double.
inline bool IsDmmValueMessage(uint16_t recvTask, uint16_t recvMsg) {
  return (recvTask == 5 || recvTask == 6) && recvMsg == 49;
}
