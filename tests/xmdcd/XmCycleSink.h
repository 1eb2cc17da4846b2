// What an application sees of an xm driver's data stream through the
// coordinator: the measurement cycles that reach the workspace's
// information report callback, and the steps that switch a channel's
// reports on and prepare a stream of blocks.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "XmCoordinatorSession.h"

namespace xmdcd {

// One measurement cycle as the information report handed it over.
struct TCycle {
  uint32_t sequenceNumber = 0;
  uint32_t count = 0;
  double minimum = 0.0;  // as reported
  double maximum = 0.0;
  double smallest = 0.0;  // of the values themselves
  double largest = 0.0;
  std::vector<double> values;
  std::thread::id thread;
};

// The measurement cycles the workspace's information report callback
// received. The callback carries no context: the test that runs
// registers its sink for the time of its session.
class CCycleSink {
 public:
  void Add(const TCycle& cycle) {
    {
      std::lock_guard<std::mutex> guard(m_Lock);
      m_Cycles.push_back(cycle);
    }
    m_Changed.notify_all();
  }
  void Trouble(const std::string& what) {
    {
      std::lock_guard<std::mutex> guard(m_Lock);
      m_Troubles.push_back(what);
    }
    m_Changed.notify_all();
  }
  // Waits until `count` cycles arrived or a report could not be read; the
  // bound only keeps a broken stream from hanging the run.
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(m_Lock);
    return m_Changed.wait_for(lock, std::chrono::minutes(2),
                              [&] { return m_Cycles.size() >= count || !m_Troubles.empty(); }) &&
           m_Troubles.empty();
  }
  std::vector<TCycle> Cycles() {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Cycles;
  }
  std::vector<std::string> Troubles() {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Troubles;
  }

 private:
  std::mutex m_Lock;
  std::condition_variable m_Changed;
  std::vector<TCycle> m_Cycles;
  std::vector<std::string> m_Troubles;
};

inline std::atomic<CCycleSink*> g_Sink{nullptr};

// The workspace's information report callback: the value is the
// coordinator's only during the call, so everything is copied out here.
inline void OnInformationReport(GDIComObject* object, GDIDataBaseType* value) {
  CCycleSink* sink = g_Sink.load();
  char identifier[256] = {};
  if (sink == nullptr || object == nullptr || object->GDICOGetIdentifier(&identifier) != 0 ||
      std::strcmp(identifier, "measurementCycle") != 0) {
    return;
  }
  TCycle cycle;
  cycle.thread = std::this_thread::get_id();
  cycle.sequenceNumber = static_cast<uint32_t>(Number(Member(value, {"sequenceNumber"})));
  cycle.minimum = Number(Member(value, {"minimum1"}));
  cycle.maximum = Number(Member(value, {"maximum1"}));
  GDIDataBaseType* values = Member(value, {"values1"});
  cycle.count = Count(values);
  if (cycle.count == UINT32_MAX) {
    sink->Trouble("a measurement cycle without values1");
    return;
  }
  for (uint32_t i = 0; i < cycle.count; ++i) {
    const double v = Number(Element(values, i));
    cycle.values.push_back(v);
    cycle.smallest = i == 0 ? v : std::min(cycle.smallest, v);
    cycle.largest = i == 0 ? v : std::max(cycle.largest, v);
  }
  sink->Add(cycle);
}

// The sink registered for the callback while it lives.
class CSinkRegistration {
 public:
  explicit CSinkRegistration(CCycleSink& sink) { g_Sink.store(&sink); }
  ~CSinkRegistration() { g_Sink.store(nullptr); }
  CSinkRegistration(const CSinkRegistration&) = delete;
  CSinkRegistration& operator=(const CSinkRegistration&) = delete;
};

// The create parameter of a channel (ChannelCreateParam, byte-packed):
// channel name, logical connector, quantity.
inline std::vector<unsigned char> ChannelParameter(const char* name, const char* connector, int16_t quantity) {
  std::vector<unsigned char> bytes(33 + 33 + 2, 0);
  std::memcpy(bytes.data(), name, std::min<size_t>(32, std::strlen(name)));
  std::memcpy(bytes.data() + 33, connector, std::min<size_t>(32, std::strlen(connector)));
  std::memcpy(bytes.data() + 66, &quantity, sizeof quantity);
  return bytes;
}

// opInfReport on the function object: member 0 switches every attribute.
inline int16_t SwitchReports(CXmCoordinatorSession& session, GDIDeviceFunction* function, uint32_t member, bool on,
                             GDIERROR& error) {
  return session.Execute(
      function, "opInfReport",
      [&](GDIDataBaseType* input) {
        return SetNumber(Member(input, {"memberId"}), member) && SetNumber(Member(input, {"on"}), on ? 1 : 0);
      },
      nullptr, error);
}

// prepareForDataStream of a free-running stream of blocks on the channel
// alone.
inline int16_t PrepareBlockStream(CXmCoordinatorSession& session, GDIDeviceFunction* channel, const char* name,
                                  double sampleRate, uint32_t blockSize, GDIERROR& error) {
  return session.Execute(
      channel, "prepareForDataStream",
      [&](GDIDataBaseType* input) {
        GDIDataBaseType* stream = Member(input, {"stream"});
        GDIDataBaseType* kind = nullptr;
        GDIDataBaseType* hooked = Member(input, {"hookedChannels"});
        return SetNumber(Member(input, {"sampleRate"}), sampleRate) && SetNumber(Member(input, {"sampleMode"}), 0) &&
               stream != nullptr && stream->GDIDATAGetType() == gdidt_Union &&
               static_cast<GDIDataUnion*>(stream)->GDIDATAGetSwitchType(kind) == 0 && SetNumber(kind, 0) &&
               SetNumber(Member(stream, {"blockSize"}), blockSize) && hooked != nullptr &&
               static_cast<GDIDataSequence*>(hooked)->GDIDATASetCurrentSize(1) == 0 && SetText(Element(hooked, 0), name);
      },
      nullptr, error);
}

// Makes the scope channel "Scope" on the connector, switches its reports
// through the member, runs a free-running block stream of `values` per
// cycle until the sink has `cycles` of them, then stops and finishes it.
// The channel stays for the caller to read.
inline void StreamScopeCycles(CXmCoordinatorSession& session, GDIDeviceConnection* connection, const char* connector,
                              uint32_t member, uint32_t values, size_t cycles, CCycleSink& sink,
                              GDIDeviceFunction*& channel) {
  GDIERROR error{};
  const std::vector<unsigned char> parameter = ChannelParameter("Scope", connector, 0);
  channel = session.Create(connection, "Channel", "Scope", parameter.data(), parameter.size());
  ASSERT_NE(channel, nullptr);
  ASSERT_NE(session.ComObject(channel, "measurementCycle"), nullptr);
  ASSERT_EQ(SwitchReports(session, channel, member, true, error), 0) << error.szText;
  ASSERT_EQ(PrepareBlockStream(session, channel, "Scope", 1000.0, values, error), 0) << error.szText;
  ASSERT_EQ(session.Execute(channel, "start", nullptr, error), 0) << error.szText;
  const bool arrived = sink.WaitFor(cycles);
  EXPECT_EQ(session.Execute(channel, "stop", nullptr, error), 0) << error.szText;
  EXPECT_EQ(session.Execute(channel, "finish", nullptr, error), 0) << error.szText;
  ASSERT_TRUE(arrived) << sink.Cycles().size() << " cycles; " << ::testing::PrintToString(sink.Troubles());
}

}  // namespace xmdcd
