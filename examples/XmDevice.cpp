/*
 * Drives one virtual device through the coordinator's generic values: parameters are filled in by
 * member name, methods are executed through the workspace, and results are read back the same way.
 * Init comes first, since it creates the device object and starts the virtual device working;
 * channels are then made and handed to the single-value or stream calls. Streamed data takes
 * another path: reports reach a collector through a callback, while Stream waits on it under a
 * mutex and condition variable. Failures are recorded in the shared run and returned as false or a
 * null channel.
 */
#include "XmDevice.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// One logical connector of init's input on one socket. The drivers name
// the connectors' members differently: the Morvik module takes socket
// names (logicalName, socketNames), the Halden instrument the connector
// as it holds it (name, sockets of socket and position).
bool SetConnector(GDIDataBaseType* connector, const char* name, const char* socket) {
  // The description itself decides the form: if the connector has a socketNames member, plain
  // names are written; otherwise the socket goes into a structure inside sockets. Either list is
  // resized to 1 before its element 0 is filled.
  if (GDIDataBaseType* socketNames = Member(connector, {"socketNames"}); socketNames != nullptr) {
    return SetText(Member(connector, {"logicalName"}), name) && Resize(socketNames, 1) &&
           SetText(Element(socketNames, 0), socket);
  }
  GDIDataBaseType* sockets = Member(connector, {"sockets"});
  return SetText(Member(connector, {"name"}), name) && Resize(sockets, 1) &&
         SetText(Member(Element(sockets, 0), {"socket"}), socket);
}

// The measurement cycles of a stream as its reports bring them, each
// copied inside its report (the value lives only during the call).
class CCycleCollector {
 public:
  void Add(GDIDataBaseType* value) {
    // Zeroed first, so a report with an empty value list still gives a cycle, with count 0 and
    // both extremes 0.0.
    CXmDevice::CCycle cycle{};
    int32_t sequence = 0;
    std::vector<double> values;
    const bool read =
        Number(Member(value, {"sequenceNumber"}), sequence) && Reals(Member(value, {"values1"}), values);
    // The number is read as signed 32 bits and turned back to unsigned, so a reading of -1 becomes
    // 4294967295 and large sequence numbers still compare in rising order.
    cycle.sequence = static_cast<uint32_t>(sequence);
    cycle.count = values.size();
    if (!values.empty()) {
      const auto [minimum, maximum] = std::minmax_element(values.begin(), values.end());
      cycle.minimum = *minimum;
      cycle.maximum = *maximum;
    }
    {
      // Only the shared list and flag need the lock; the report has already been decoded into
      // locals.
      std::lock_guard<std::mutex> lock(m_Lock);
      if (read) {
        m_Cycles.push_back(cycle);
      } else {
        // This flag is not reset: one bad report makes every later Wait on this collector return
        // false.
        m_Unreadable = true;
      }
    }
    m_Changed.notify_all();
  }

  // Waits for `count` cycles, at most `limit`; the cycles that came. False
  // when a report could not be read.
  bool Wait(size_t count, std::chrono::seconds limit, std::vector<CXmDevice::CCycle>& cycles) {
    std::unique_lock<std::mutex> lock(m_Lock);
    // A bad report ends the wait early, and a timeout is not told apart here: with 5 cycles wanted
    // and 3 received at the limit, Wait still returns true, so the caller must check the size.
    m_Changed.wait_for(lock, limit, [&] { return m_Cycles.size() >= count || m_Unreadable; });
    // Copied under the lock because reports may still be arriving; the copy can hold more than the
    // count asked for.
    cycles = m_Cycles;
    return !m_Unreadable;
  }

 private:
  std::mutex m_Lock;
  std::condition_variable m_Changed;
  std::vector<CXmDevice::CCycle> m_Cycles;
  bool m_Unreadable = false;
};

// The member id of a channel's measurementCycle attribute, whose reports
// opInfReport switches.
constexpr int32_t kMeasurementCycle = 11;

}  // namespace

bool CXmDevice::Init(std::initializer_list<const char*> sockets) {
  GDIDeviceFunction* device = m_WorkSpace.CreateFunction(m_Connection, "Device", "Device");
  if (device == nullptr || !m_WorkSpace.StartWorking(m_Connection)) {
    return false;
  }
  const bool initialized = m_WorkSpace.Execute(device, "init", [&](GDIDataBaseType* connectors) {
    if (!Resize(connectors, static_cast<uint32_t>(sockets.size()))) {
      return false;
    }
    uint32_t index = 0;
    for (const char* socket : sockets) {
      if (!SetConnector(Element(connectors, index++), socket, socket)) {
        return false;
      }
    }
    return true;
  });
  if (!initialized) {
    return false;
  }
  std::string names;
  for (const char* socket : sockets) {
    names += (names.empty() ? "" : ", ") + std::string(socket);
  }
  m_Run.Print("device ready with the logical connectors %s", names.c_str());
  return true;
}

int16_t CXmDevice::TryCreateChannel(const char* name, const char* connector, EXmQuantity quantity,
                                    GDIDeviceFunction*& channel, GDIERROR& error) {
  // Cleared before anything can fail, so an early return leaves a null channel and an empty error
  // record.
  channel = nullptr;
  error = GDIERROR{};
  GDIDataBaseType* parameters = nullptr;
  if (const int16_t result = m_Connection->GDICOGetCreateParameterData("Channel", parameters); result != 0) {
    return result;
  }
  if (!SetText(Member(parameters, {"channelName"}), name) ||
      !SetText(Member(parameters, {"logicalConnector"}), connector) ||
      !SetNumber(Member(parameters, {"quantity"}), quantity)) {
    // The parameters could not be filled in, so the coordinator was not asked to create anything
    // and the error record stays empty.
    return -1;
  }
  return m_WorkSpace.TryCreateFunction(m_Connection, "Channel", name, parameters, channel, error);
}

GDIDeviceFunction* CXmDevice::CreateChannel(const char* name, const char* connector, EXmQuantity quantity) {
  GDIDeviceFunction* channel = nullptr;
  GDIERROR error{};
  const std::string step = std::string("create the channel ") + name;
  return m_Run.Step(step.c_str(), TryCreateChannel(name, connector, quantity, channel, error), &error)
             ? channel
             : nullptr;
}

bool CXmDevice::PrepareForSingleData(GDIDeviceFunction* channel) {
  return m_WorkSpace.Execute(channel, "prepareForSingleData", [](GDIDataBaseType* range) {
    return SetNumber(Member(range, {"rangeMode"}), 0);
  });
}

bool CXmDevice::SingleValue(GDIDeviceFunction* channel, EXmQuantity quantity, double& value) {
  if (!PrepareForSingleData(channel)) {
    return false;
  }
  GDIDataBaseType* measured = nullptr;
  if (!m_WorkSpace.Execute(channel, "getValue", &measured)) {
    return false;
  }
  // Starts at -1, which matches neither quantity (0 or 1).
  int32_t reported = -1;
  if (!Number(Selector(measured), reported)) {
    m_Run.Fail("getValue", "its value carries no quantity");
    return false;
  }
  // The selector is compared before the value is read, so a current is not returned as a voltage.
  if (reported != quantity) {
    m_Run.Fail("getValue", "its value is of another quantity");
    return false;
  }
  if (!Real(Member(measured, {"value"}), value)) {
    m_Run.Fail("getValue", "its value is no number");
    return false;
  }
  return true;
}

bool CXmDevice::Stream(GDIDeviceFunction* channel, const CStream& stream, std::vector<CCycle>& cycles) {
  char channelName[512] = {};
  if (!m_Run.Step("the channel's name", channel->GDICOGetInstanceName(&channelName))) {
    return false;
  }
  // The collector outlives the stream for reports that come late: the sink
  // holds it until the workspace closes.
  auto collector = std::make_shared<CCycleCollector>();
  // The sink is registered and reporting switched on before the stream is prepared and started, so
  // that the first cycles already find a receiver.
  const bool switchedOn = m_WorkSpace.CreateReportedObject(
                              channel, "measurementCycle",
                              [collector](GDIDataBaseType* value) { collector->Add(value); }) != nullptr &&
                          m_WorkSpace.Execute(channel, "opInfReport", [](GDIDataBaseType* onOff) {
                            return SetNumber(Member(onOff, {"memberId"}), kMeasurementCycle) &&
                                   SetNumber(Member(onOff, {"on"}), 1);
                          });
  if (!switchedOn) {
    return false;
  }
  const bool prepared =
      m_WorkSpace.Execute(channel, "prepareForDataStream", [&](GDIDataBaseType* parameters) {
        GDIDataBaseType* kind = Member(parameters, {"stream"});
        GDIDataBaseType* hooked = Member(parameters, {"hookedChannels"});
        // Blocks of the size (eBlockSize), the channel measured alone.
        return SetReal(Member(parameters, {"sampleRate"}), stream.sampleRate) &&
               SetNumber(Member(parameters, {"sampleMode"}), 0) && SetNumber(Selector(kind), 0) &&
               SetNumber(Member(kind, {"blockSize"}), stream.blockSize) && Resize(hooked, 1) &&
               SetText(Element(hooked, 0), channelName);
      });
  if (!prepared || !m_WorkSpace.Execute(channel, "start")) {
    return false;
  }
  // The outcome is kept rather than acted on at once: stop and finish come first, so a wait that
  // fell short does not leave the stream running.
  const bool readable = collector->Wait(stream.cycles, std::chrono::seconds(60), cycles);
  if (!m_WorkSpace.Execute(channel, "stop") || !m_WorkSpace.Execute(channel, "finish")) {
    return false;
  }
  // Tested before the count, because an unreadable report cuts the wait short and would otherwise
  // be reported as too few cycles.
  if (!readable) {
    m_Run.Fail("receive measurement cycles", "a report carried no readable cycle");
    return false;
  }
  if (cycles.size() < stream.cycles) {
    m_Run.Fail("receive measurement cycles", ("only " + std::to_string(cycles.size()) + " came").c_str());
    return false;
  }
  for (size_t i = 1; i < cycles.size(); ++i) {
    // Numbers must rise strictly but may skip: 7, 9, 12 passes, while 7, 7 fails.
    if (cycles[i].sequence <= cycles[i - 1].sequence) {
      m_Run.Fail("the cycles' sequence numbers", "a cycle came out of order");
      return false;
    }
  }
  return true;
}

bool CXmDevice::PrintStream(GDIDeviceFunction* channel, const char* connector, const CStream& stream) {
  std::vector<CCycle> cycles;
  if (!Stream(channel, stream, cycles)) {
    return false;
  }
  // front() needs at least one cycle. Stream's success guarantees stream.cycles of them, so a
  // caller must ask for 1 or more.
  double minimum = cycles.front().minimum;
  double maximum = cycles.front().maximum;
  for (const CCycle& cycle : cycles) {
    minimum = std::min(minimum, cycle.minimum);
    maximum = std::max(maximum, cycle.maximum);
  }
  // The extremes span all cycles, but the values per cycle are taken from the first one alone.
  m_Run.PrintNoted(CDeviceRun::ENote::kMeasured,
                   "%s stream: %zu cycles of %zu values, sequence numbers %u to %u rising, minimum %.4f V, "
                   "maximum %.4f V",
                   connector, cycles.size(), cycles.front().count, cycles.front().sequence,
                   cycles.back().sequence, minimum, maximum);
  return true;
}
