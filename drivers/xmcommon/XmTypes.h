// The records of the xm interface that embed sequences, byte-packed as the
// coordinator lays out the DCD types: each sequence record takes 16 bytes,
// and the other fields keep their order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "XmSequence.h"

#pragma pack(push, 1)

// A NUL-terminated name of at most 32 characters (socket and connector
// names).
struct tXmName33 {
  char text[33];
};

// A NUL-terminated channel name of at most 42 characters.
struct tXmChannelName43 {
  char text[43];
};

// The input of opInfReport and opAccept: member 0 means every attribute.
struct tCallbackSwitch {
  uint32_t memberId;
  uint8_t on;
};

// What GDI_CreateFuncObject passes for a channel.
struct ChannelCreateParam {
  char channelName[33];
  char logicalConnector[33];
  int16_t quantity;
};

// The input of the device operation getConnectorCapability.
struct tConnectorQuery {
  char logicalConnector[33];
  int16_t quantity;
};

// A filter: type (0 none, 1 and 2 the two single-frequency filters, 3 band
// pass, 4 band stop), frequency in Hz, a second value (the band's other
// edge).
struct tFilterRecord {
  int16_t type;
  double frequency;
  double second;
};

// The output of getValue: the quantity, then the value (a double), or for
// the diode check its 16-bit state in the first two bytes.
struct tMeasurementValue {
  int16_t quantity;
  uint8_t value[8];
};

struct tConnectedSocket {
  char socket[33];
  int16_t x;
  int16_t y;
};

struct tLogicalConnector {
  char name[33];
  tXmSequence<tConnectedSocket> sockets;
};

struct tConnectorDefinition {
  char logicalName[33];
  tXmSequence<tXmName33> socketNames;
};

// The measurement parameters; bytes 22 to 89 are a union selected by the
// stream kind and are reached by offset.
struct tMeasParam {
  uint8_t head[10];
  double sampleRate;
  int16_t sampleMode;
  int16_t streamKind;
  uint8_t streamData[68];
  uint8_t spare;
  tXmSequence<tXmChannelName43> hookedChannels;
};

// A range: the manual flag (0 automatic ranging), lower and upper limit,
// and one byte carried unchanged.
struct tRangeRecord {
  int16_t manual;
  double minimum;
  double maximum;
  uint8_t spare;
};

struct tMeasurementCycle {
  tXmSequence<double> values1;
  double min1;
  double timeOfMin1;
  double max1;
  double timeOfMax1;
  int16_t kind1;
  tXmSequence<double> values2;
  double min2;
  double timeOfMin2;
  double max2;
  double timeOfMax2;
  int16_t kind2;
  tXmSequence<int16_t> values3;
  double timeOfFirstValue;
  double timeOfLastValue;
  int16_t triggered;
  double triggerLevel;
  uint32_t sequenceNumber;
};

#pragma pack(pop)

static_assert(sizeof(tXmName33) == 33);
static_assert(sizeof(tXmChannelName43) == 43);
static_assert(sizeof(tCallbackSwitch) == 5);
static_assert(sizeof(ChannelCreateParam) == 68 && offsetof(ChannelCreateParam, quantity) == 66);
static_assert(sizeof(tConnectorQuery) == 35);
static_assert(sizeof(tFilterRecord) == 18);
static_assert(sizeof(tMeasurementValue) == 10);
static_assert(sizeof(tConnectedSocket) == 37);
static_assert(sizeof(tLogicalConnector) == 49 && offsetof(tLogicalConnector, sockets) == 33);
static_assert(sizeof(tConnectorDefinition) == 49 && offsetof(tConnectorDefinition, socketNames) == 33);
static_assert(offsetof(tMeasParam, sampleRate) == 10 && offsetof(tMeasParam, streamData) == 22);
static_assert(offsetof(tMeasParam, spare) == 90);
static_assert(sizeof(tMeasParam) == 107 && offsetof(tMeasParam, hookedChannels) == 91);
static_assert(sizeof(tRangeRecord) == 19 && offsetof(tRangeRecord, minimum) == 2 &&
              offsetof(tRangeRecord, maximum) == 10);
static_assert(sizeof(tMeasurementCycle) == 146);
static_assert(offsetof(tMeasurementCycle, values1) == 0 && offsetof(tMeasurementCycle, values2) == 50 &&
              offsetof(tMeasurementCycle, values3) == 100);
static_assert(offsetof(tMeasurementCycle, timeOfFirstValue) == 116 &&
              offsetof(tMeasurementCycle, timeOfLastValue) == 124);
static_assert(offsetof(tMeasurementCycle, triggered) == 132 && offsetof(tMeasurementCycle, triggerLevel) == 134 &&
              offsetof(tMeasurementCycle, sequenceNumber) == 142);

// The elements that own sequences copy and free them deeply.
inline bool XmElementCopy(tLogicalConnector& target, const tLogicalConnector& source) {
  std::memcpy(target.name, source.name, sizeof(target.name));
  target.sockets = {};
  return XmSeqCopy(target.sockets, source.sockets);
}
inline void XmElementFree(tLogicalConnector& element) {
  XmSeqFree(element.sockets);
}
inline bool XmElementCopy(tConnectorDefinition& target, const tConnectorDefinition& source) {
  std::memcpy(target.logicalName, source.logicalName, sizeof(target.logicalName));
  target.socketNames = {};
  return XmSeqCopy(target.socketNames, source.socketNames);
}
inline void XmElementFree(tConnectorDefinition& element) {
  XmSeqFree(element.socketNames);
}
