// Channels of the Morvik driver that report: the measurement parameters of
// a data stream as the application lays them out, the measurement cycles
// and inspection statuses as the coordinator receives them, a gate that
// holds the report server inside a cycle report, and a fixture whose
// channels' reporting attributes are created and switched on.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "MorvikChannelFixture.h"

namespace morvikdriver {

#pragma pack(push, 1)
struct ChannelName43 {
  char text[43];
};
// The measurement parameters: bytes 22 to 89 by stream kind.
struct MeasParam {
  uint8_t head[10];
  double sampleRate;
  int16_t sampleMode;
  int16_t streamKind;
  uint8_t data[68];
  uint8_t spare;
  Seq<ChannelName43> hooked;

  template <class T>
  void Put(size_t offset, T value) {
    std::memcpy(reinterpret_cast<uint8_t*>(this) + offset, &value, sizeof(value));
  }
};
#pragma pack(pop)
static_assert(sizeof(MeasParam) == 107);

// A measurement cycle as reported, its sequences copied.
struct Cycle {
  std::vector<double> values1, values2;
  double min1, timeOfMin1, max1, timeOfMax1;
  int16_t kind1;
  double min2, timeOfMin2, max2, timeOfMax2;
  int16_t kind2;
  uint32_t values3;
  double first, last;
  int16_t triggered;
  double level;
  uint32_t sequence;

  static Cycle From(const void* data) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    Cycle c{};
    auto get = [&](size_t offset, auto& value) { std::memcpy(&value, bytes + offset, sizeof(value)); };
    auto sequence = [&](size_t offset, std::vector<double>& out) {
      uint32_t count = 0;
      const double* elements = nullptr;
      get(offset + 4, count);
      get(offset + 8, elements);
      out.assign(elements, elements + (elements != nullptr ? count : 0));
    };
    sequence(0, c.values1);
    get(16, c.min1), get(24, c.timeOfMin1), get(32, c.max1), get(40, c.timeOfMax1), get(48, c.kind1);
    sequence(50, c.values2);
    get(66, c.min2), get(74, c.timeOfMin2), get(82, c.max2), get(90, c.timeOfMax2), get(98, c.kind2);
    get(104, c.values3);
    get(116, c.first), get(124, c.last), get(132, c.triggered), get(134, c.level), get(142, c.sequence);
    return c;
  }
};

// An inspection status as reported: kind, code in its grade, member.
struct Inspection {
  int16_t kind;
  int16_t code;
  uint32_t memberId;
  static Inspection From(const void* data) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    Inspection i{};
    std::memcpy(&i.kind, bytes, 2);
    std::memcpy(&i.code, bytes + 12, 2);
    std::memcpy(&i.memberId, bytes + 142, 4);
    return i;
  }
};

// Holds the report thread inside a report while closed.
class Gate {
 public:
  void Close() {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Closed = true;
  }
  void Open() {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Closed = false;
    m_Changed.notify_all();
  }
  void Pass() {
    std::unique_lock<std::mutex> lock(m_Lock);
    ++m_Held;
    m_Changed.notify_all();
    m_Changed.wait(lock, [&] { return !m_Closed; });
    --m_Held;
  }
  // Until a report waits at the gate.
  bool WaitHeld() {
    std::unique_lock<std::mutex> lock(m_Lock);
    return m_Changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_Held > 0; });
  }

 private:
  std::mutex m_Lock;
  std::condition_variable m_Changed;
  bool m_Closed = false;
  int m_Held = 0;
};

enum : uint32_t {
  kMemberInspStatus = 1,
  kMemberActivation = 5,
  kMemberRange = 8,
  kMemberSampleRate = 9,
  kMemberCalibration = 10,
  kMemberCycle = 11,
};

class MorvikStreamTest : public MorvikChannelTest {
 protected:
  void TearDown() override {
    m_Gate.Open();
    Calls::Get().Clear();
    MorvikChannelTest::TearDown();
  }
  // A channel whose members are created (in PREPARATION) with ids of
  // their own; cycles and inspection statuses are read as they come.
  uint32_t Channel(const std::string& name, const std::string& connector, int16_t quantity,
                   const std::vector<uint32_t>& members) {
    Record r;
    uint32_t channel = 0;
    EXPECT_EQ(Create(name, connector, quantity, r, &channel), 0) << name;
    for (uint32_t member : members) {
      const uint32_t id = 1000 + static_cast<uint32_t>(m_Ids.size());
      m_Ids[{channel, member}] = id;
      EXPECT_EQ(m_Driver.CreateCommObject(m_VD, channel, member, id, 0, &r.e), 0) << name << " " << member;
      if (member == kMemberCycle) {
        Calls::Get().Read(id, [this, id](const void* data) {
          m_Gate.Pass();
          std::lock_guard<std::mutex> guard(m_Lock);
          m_Cycles[id].push_back(Cycle::From(data));
        });
      } else if (member == kMemberInspStatus) {
        Calls::Get().Read(id, [this, id](const void* data) {
          std::lock_guard<std::mutex> guard(m_Lock);
          m_Inspections[id].push_back(Inspection::From(data));
        });
      }
    }
    m_Channels.push_back(channel);
    return channel;
  }
  uint32_t Id(uint32_t channel, uint32_t member) { return m_Ids.at({channel, member}); }
  // WORKING, with the reports of every created member switched on.
  void Working() {
    ASSERT_EQ(Transition(12), 0);  // CHECK
    ASSERT_EQ(Transition(14), 0);  // WORKING
    Record r;
    for (const auto& [key, id] : m_Ids) {
      CallbackSwitch on{key.second, 1};
      ASSERT_EQ(m_Driver.Execute(m_VD, key.first, 9001, &on, nullptr, 0, &r.e), 0) << id;
    }
  }
  std::vector<int16_t> Values(uint32_t channel, uint32_t member) { return Calls::Get().Of(Id(channel, member)); }
  bool WaitFor(uint32_t channel, uint32_t member, size_t count) {
    return Calls::Get().WaitFor(Id(channel, member), count);
  }
  std::vector<Cycle> Cycles(uint32_t channel) {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Cycles[Id(channel, kMemberCycle)];
  }
  // The sequence numbers of the cycles, without copying their values.
  std::vector<uint32_t> Sequences(uint32_t channel) {
    std::lock_guard<std::mutex> guard(m_Lock);
    std::vector<uint32_t> numbers;
    for (const Cycle& cycle : m_Cycles[Id(channel, kMemberCycle)]) numbers.push_back(cycle.sequence);
    return numbers;
  }
  std::vector<Inspection> Inspections(uint32_t channel) {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Inspections[Id(channel, kMemberInspStatus)];
  }
  // An exchange with the module on the order thread: every packet the
  // module sent before it has been handled when it returns.
  void Sync(uint32_t channel) {
    Record r;
    const size_t before = m_Sim.Requests().size();
    m_Driver.Execute(m_VD, channel, 5210, nullptr, nullptr, 0, &r.e);
    ASSERT_GT(m_Sim.Requests().size(), before);
  }
  int16_t Prepare(uint32_t channel, MeasParam& parameters, Record& r) {
    return m_Driver.Execute(m_VD, channel, 5208, &parameters, nullptr, 0, &r.e);
  }
  // The requests of (task, msg) since the index.
  std::vector<std::vector<uint16_t>> Sent(uint16_t task, uint16_t msg, size_t from = 0) {
    std::vector<std::vector<uint16_t>> list;
    const auto requests = m_Sim.Requests();
    for (size_t i = from; i < requests.size(); ++i) {
      if (requests[i].task == task && requests[i].msg == msg)
        list.emplace_back(requests[i].words.begin() + 7, requests[i].words.end());
    }
    return list;
  }
  static MeasParam BlockStream(uint16_t blockSize, double rate = 1000.0) {
    MeasParam p{};
    p.sampleRate = rate;
    p.streamKind = 0;
    p.Put<uint16_t>(22, blockSize);
    return p;
  }
  // A triggered stream on the named channel.
  static MeasParam Triggered(const std::string& trigger, bool fixed, bool percent, double level, double delay,
                             double interval, double timeout, double rate = 1000.0) {
    MeasParam p{};
    p.sampleRate = rate;
    p.streamKind = 2;
    std::memcpy(p.data, trigger.data(), std::min<size_t>(trigger.size(), 32));
    p.Put<uint8_t>(55, fixed ? 1 : 0);
    p.Put<double>(56, level);
    p.Put<int16_t>(64, 1);
    p.Put<uint8_t>(66, percent ? 1 : 0);
    p.Put<double>(67, delay);
    p.Put<double>(75, interval);
    p.Put<double>(83, timeout);
    return p;
  }

  Gate m_Gate;
  std::mutex m_Lock;
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> m_Ids;
  std::map<uint32_t, std::vector<Cycle>> m_Cycles;
  std::map<uint32_t, std::vector<Inspection>> m_Inspections;
  std::vector<uint32_t> m_Channels;
};

}  // namespace morvikdriver
