// The xm virtual device as both xm drivers (Morvik, Halden) describe it:
// the device object with its logical connectors, channels made by name,
// logical connector and physical quantity, and their single values. Every
// value is set and read through the coordinator's values by the member
// names of the xm description.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "DeviceWorkspace.h"

// The physical quantities of a channel (eQuantity).
enum EXmQuantity : int16_t { kXmVoltage = 0, kXmCurrent = 1 };

class CXmDevice {
 public:
  // A data stream in blocks: the sample rate in Hz, the values per block
  // (one measurement cycle each) and the cycles the example waits for.
  struct CStream {
    double sampleRate;
    uint16_t blockSize;
    size_t cycles;
  };
  // What one measurement cycle carried.
  struct CCycle {
    uint32_t sequence;
    size_t count;
    double minimum;
    double maximum;
  };

  CXmDevice(CDeviceWorkspace& workspace, CDeviceRun& run, GDIDeviceConnection* connection)
      : m_WorkSpace(workspace), m_Run(run), m_Connection(connection) {}

  // Creates the device object, moves the virtual device to working and
  // initializes the device with one logical connector on each socket,
  // named like its socket.
  bool Init(std::initializer_list<const char*> sockets);

  // A channel of the quantity on the logical connector, as a step.
  GDIDeviceFunction* CreateChannel(const char* name, const char* connector, EXmQuantity quantity);

  // The same without the step: the coordinator's result, and the record
  // of a driver's refusal in `error`.
  int16_t TryCreateChannel(const char* name, const char* connector, EXmQuantity quantity,
                           GDIDeviceFunction*& channel, GDIERROR& error);

  // prepareForSingleData with automatic ranging.
  bool PrepareForSingleData(GDIDeviceFunction* channel);

  // PrepareForSingleData, then getValue: the value of the channel's
  // quantity (SI units).
  bool SingleValue(GDIDeviceFunction* channel, EXmQuantity quantity, double& value);

  // A data stream on the voltage channel: its measurement cycles reported
  // to the workspace, the stream prepared, started, the cycles awaited,
  // stopped and finished. True when the cycles came, readable, with rising
  // sequence numbers.
  bool Stream(GDIDeviceFunction* channel, const CStream& stream, std::vector<CCycle>& cycles);

  // The stream, and a line of what its cycles carried: their count, values
  // per cycle, sequence numbers, minimum and maximum.
  bool PrintStream(GDIDeviceFunction* channel, const char* connector, const CStream& stream);

 private:
  CDeviceWorkspace& m_WorkSpace;
  CDeviceRun& m_Run;
  GDIDeviceConnection* m_Connection;
};
