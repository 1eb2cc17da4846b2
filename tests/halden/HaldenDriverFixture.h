// The Halden driver library loaded as the coordinator loads it, on the
// simulated USB device (or in the driver's simulation): the control and
// xm virtual devices, the device object with its connectors, the
// coordinator's callbacks that collect information reports, and the check
// that nothing is left behind after the library goes.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "HaldenDITTable.h"
#include "DriverHarness.h"
#include "EnvVarScope.h"
#include "ErrorRecord.h"
#include "HaldenCables.h"
#include "HaldenDriverRecords.h"
#include "HaldenOrderSim.h"
#include "HaldenScript.h"
#include "HaldenUsbSim.h"
#include "PaTestControl.h"
#include "PaUsbBackend.h"
#include "TestFiles.h"
#include "Wexfort4_4.h"

namespace haldentest {


// A coordinator error record; its text list comes from the adapter.
using Record = gditest::ErrorRecord;

// Whether an entry point's answer and the record are what the code leaves:
// the skeleton's own codes by the list, the driver's by its error table
// (warnings answer 0, errors -1).
inline ::testing::AssertionResult Answered(int16_t returned, const Record& r, int16_t code) {
  struct Described {
    int16_t result;
    int16_t ret, qual, grade, code;
  };
  static const Described kOwn[] = {
      {-32761, -13, 0, 0, 0},  // CALL_NOTAVA
      {-32760, -15, 0, 0, 0},  // CALL_NOTEXE
      {-32728, -1, 2, 7, 3},   // EXE_AE_NO_FUNCMEM
      {-32727, -1, 2, 7, 4},   // EXE_AE_NO_OPID
      {-32750, -1, 2, 0, 1},   // EXE_SE_STATE_ERR
  };
  Described expected{code, 0, 0, 0, 0};
  bool known = code == 0;
  for (const Described& d : kOwn) {
    if (d.result == code) {
      expected = d;
      known = true;
    }
  }
  if (const DITEntry* entry = FindDITEntry(GetHaldenDITTable(), code); !known && entry != nullptr) {
    expected = {code, static_cast<int16_t>(entry->qualifier == 0 ? 0 : -1), entry->qualifier, entry->grade,
                entry->codeInGrade};
    known = true;
  }
  if (!known) return ::testing::AssertionFailure() << "no description of " << code;
  if (returned == expected.ret && r.e.Qual == expected.qual && r.e.Grade == expected.grade &&
      r.e.Code == expected.code) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "returned " << returned << " (" << r.e.Qual << ", " << r.e.Grade
                                       << ", " << r.e.Code << "), expected " << code;
}

// Polls the condition until it holds; false when 60 s passed first.
template <class Condition>
bool WaitUntil(Condition condition) {
  return gditest::WaitUntil(condition, std::chrono::seconds(60));
}

// The coordinator's information reports by global object id: the value's
// first 16 bits, or for the ids of measurement cycles the cycle itself.
class Reports {
 public:
  struct Cycle {
    uint32_t sequenceNumber = 0;
    std::vector<double> values;
    double min = 0.0;
    double max = 0.0;
  };
  static Reports& Get() {
    static Reports reports;
    return reports;
  }
  static int16_t Complete(uint32_t, EXE_ERROR*) { return 0; }
  static int16_t Accept(uint32_t, void*) { return 0; }
  static int16_t Report(uint32_t globObjId, void* data) {
    Reports& c = Get();
    {
      std::lock_guard<std::mutex> guard(c.m_Lock);
      int16_t value = -1;
      if (data != nullptr) std::memcpy(&value, data, sizeof(value));
      c.m_List.emplace_back(globObjId, value);
      // The sequences stay the driver's: their values are taken now.
      if (c.m_CycleIds.count(globObjId) != 0 && data != nullptr)
        c.m_Cycles[globObjId].push_back(Decode(data));
    }
    c.m_Changed.notify_all();
    return 0;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_List.clear();
    m_Cycles.clear();
    m_CycleIds.clear();
  }
  // Reports on the id carry measurement cycles.
  void TakeCycles(uint32_t globObjId) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_CycleIds[globObjId] = true;
  }
  std::vector<int16_t> Of(uint32_t globObjId) {
    std::lock_guard<std::mutex> guard(m_Lock);
    std::vector<int16_t> values;
    for (const auto& [id, value] : m_List) {
      if (id == globObjId) values.push_back(value);
    }
    return values;
  }
  std::vector<Cycle> CyclesOf(uint32_t globObjId) {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Cycles[globObjId];
  }
  bool WaitFor(uint32_t globObjId, size_t count) {
    return WaitForValue(globObjId,
                        [&](const std::vector<int16_t>& values) { return values.size() >= count; });
  }
  // Waits until the list of the id's values satisfies the condition.
  template <class Condition>
  bool WaitForValue(uint32_t globObjId, Condition condition) {
    std::unique_lock<std::mutex> guard(m_Lock);
    return m_Changed.wait_for(guard, std::chrono::seconds(60), [&] {
      std::vector<int16_t> values;
      for (const auto& [id, value] : m_List) {
        if (id == globObjId) values.push_back(value);
      }
      return condition(values);
    });
  }

 private:
  static Cycle Decode(const void* data) {
    // values1 at 0, min1 at 16, max1 at 32, the sequence number at 142.
    const auto* bytes = static_cast<const uint8_t*>(data);
    Cycle cycle;
    Seq<double> values{};
    std::memcpy(&values, bytes, sizeof(values));
    for (uint32_t i = 0; i < values.current && values.elements != nullptr; ++i) {
      double v = 0.0;
      std::memcpy(&v, reinterpret_cast<const uint8_t*>(values.elements) + i * sizeof(double), sizeof(v));
      cycle.values.push_back(v);
    }
    std::memcpy(&cycle.min, bytes + 16, sizeof(double));
    std::memcpy(&cycle.max, bytes + 32, sizeof(double));
    std::memcpy(&cycle.sequenceNumber, bytes + 142, sizeof(uint32_t));
    return cycle;
  }

  std::mutex m_Lock;
  std::condition_variable m_Changed;
  std::vector<std::pair<uint32_t, int16_t>> m_List;
  std::map<uint32_t, bool> m_CycleIds;
  std::map<uint32_t, std::vector<Cycle>> m_Cycles;
};

// After the library went: the simulated bus without open handles and the
// adapter's timers, mutexes, interfaces and connections as before it came.
inline void ExpectNothingLeft(haldensim::CHaldenUsbSim& bus, const PA_TEST_LIVE_HANDLES& before) {
  EXPECT_EQ(pa_testSetUsbBackend(nullptr), 0);
  EXPECT_EQ(bus.OpenHandles(), 0);
  PA_TEST_LIVE_HANDLES after{};
  ASSERT_EQ(pa_testLiveHandles(&after), 0);
  EXPECT_EQ(after.timers, before.timers);
  EXPECT_EQ(after.mutexes, before.mutexes);
  EXPECT_EQ(after.interfaces, before.interfaces);
  EXPECT_EQ(after.connections, before.connections);
}


// The driver loaded, its control virtual device, an xm virtual device in
// the mode and in the definition phase, and its device object with its
// three attributes.
class CHaldenDriverFixture {
 protected:
  void Open(uint8_t mode) {
    Reports::Get().Clear();
    ASSERT_EQ(pa_testLiveHandles(&m_Before), 0);
    ASSERT_EQ(pa_testSetUsbBackend(&m_Bus.Backend()), 0);
    m_Script.SetFallback(m_Orders.Model());
    m_Halden.SetOrderModel(m_Script.Model());
    m_Halden.SetStreamModel(m_Orders.StreamModel());
    ASSERT_TRUE(m_Driver.Load(HALDEN_DRIVER)) << m_Driver.Error();
    ASSERT_EQ(m_Driver.AttachFn(&Reports::Complete, &Reports::Accept, &Reports::Report), 0);
    Record r;
    ASSERT_EQ(m_Driver.Initiate(0, &m_Control, nullptr, 0, &r.e), 0);
    ASSERT_EQ(m_Driver.CreateFuncObject(m_Control, 2, nullptr, &m_Transitions, 0, &r.e), 0);
    m_VD = OpenVD(mode);
    ASSERT_EQ(Transition(m_VD, 11), 0);  // PREPARATION
    ASSERT_EQ(m_Driver.CreateFuncObject(m_VD, 5100, nullptr, &m_Device, 0, &r.e), 0);
    for (uint32_t member : {1u, 2u, 3u}) {
      ASSERT_EQ(m_Driver.CreateCommObject(m_VD, m_Device, member, kDeviceIds + member, 0, &r.e), 0) << member;
    }
  }
  void Close() {
    for (uint32_t vd : m_VDs) EXPECT_EQ(m_Driver.Abort(vd), 0);
    EXPECT_EQ(m_Driver.Abort(m_Control), 0);
    // A timer tick started just before its timer went may still be on its
    // way into the driver: the library goes once no tick runs.
    EXPECT_TRUE(WaitUntil([] { return pa_testRunningCallbacks() == 0; }));
    m_Driver.Unload();
    ExpectNothingLeft(m_Bus, m_Before);
  }
  uint32_t OpenVD(uint8_t mode) {
    uint32_t vd = 0;
    Record r;
    uint8_t init[4] = {mode, 0, 0, 0};
    EXPECT_EQ(m_Driver.Initiate(5000, &vd, init, 0, &r.e), 0);
    m_VDs.push_back(vd);
    return vd;
  }
  // 11 start of definition, 12 check, 14 working, 15 evaluation.
  int16_t Transition(uint32_t vd, uint32_t operation) {
    Record r;
    return m_Driver.Execute(m_Control, m_Transitions, operation, &vd, nullptr, 0, &r.e);
  }
  // From the definition to working, where reports go.
  void Working() {
    ASSERT_EQ(Transition(m_VD, 12), 0);
    ASSERT_EQ(Transition(m_VD, 14), 0);
  }
  int16_t Execute(uint32_t operation, void* input, void* output, Record& r) {
    return m_Driver.Execute(m_VD, m_Device, operation, input, output, 0, &r.e);
  }
  // init with {logical name, socket names}.
  int16_t Init(const std::vector<std::pair<std::string, std::vector<std::string>>>& list, Record& r) {
    std::vector<LogicalConnector> connectors(list.size());
    std::vector<std::vector<Socket>> sockets(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
      LogicalConnector& c = connectors[i];
      std::memset(&c, 0, sizeof(c));
      std::strncpy(c.name, list[i].first.c_str(), 32);
      for (const std::string& name : list[i].second) {
        Socket s{};
        std::strncpy(s.socket, name.c_str(), 32);
        sockets[i].push_back(s);
      }
      c.sockets = {static_cast<uint32_t>(sockets[i].size()), static_cast<uint32_t>(sockets[i].size()),
                   sockets[i].data()};
    }
    Seq<LogicalConnector> input{static_cast<uint32_t>(connectors.size()),
                                static_cast<uint32_t>(connectors.size()), connectors.data()};
    return Execute(5101, &input, nullptr, r);
  }
  // The cables plugged and the device object initialised with one logical
  // connector per socket: "u" URDI, "d1" DSO1, "d2" DSO2, "kv" KV, "s" SZ,
  // "t" T/D, "tz" TZ.
  void Connect(const TCables& cables) {
    m_Orders.SetCableAnswer(cables.Words());
    Record r;
    ASSERT_EQ(Init({{"u", {"URDI"}},
                    {"d1", {"DSO1"}},
                    {"d2", {"DSO2"}},
                    {"kv", {"KV"}},
                    {"s", {"SZ"}},
                    {"t", {"T/D"}},
                    {"tz", {"TZ"}}},
                   r),
              0);
  }
  // A channel (class 5200): name, logical connector, physical quantity.
  int16_t CreateChannel(const char* name, const char* connector, int16_t quantity, uint32_t* handle,
                        Record& r) {
    ChannelCreateParam param{};
    std::strncpy(param.channelName, name, 32);
    std::strncpy(param.logicalConnector, connector, 32);
    param.quantity = quantity;
    return m_Driver.CreateFuncObject(m_VD, 5200, &param, handle, 0, &r.e);
  }
  // A channel that must be made, with its eleven attributes under the
  // global ids ids + member.
  uint32_t Channel(const char* name, const char* connector, int16_t quantity, uint32_t ids) {
    Record r;
    uint32_t handle = 0;
    EXPECT_TRUE(Answered(CreateChannel(name, connector, quantity, &handle, r), r, 0)) << name;
    for (uint32_t member = 1; member <= 11; ++member) {
      r.Reset();
      EXPECT_EQ(m_Driver.CreateCommObject(m_VD, handle, member, ids + member, 0, &r.e), 0)
          << name << " " << member;
    }
    return handle;
  }
  // The information reports of the channel's member switched on.
  void ReportsOf(uint32_t channel, uint32_t member) {
    CallbackSwitch on{member, 1};
    Record r;
    ASSERT_EQ(m_Driver.Execute(m_VD, channel, 9001, &on, nullptr, 0, &r.e), 0) << member;
  }
  int16_t Operate(uint32_t channel, uint32_t operation, const void* input, void* output, Record& r) {
    return m_Driver.Execute(m_VD, channel, operation, const_cast<void*>(input), output, 0, &r.e);
  }
  // An operation that must pass.
  void Passes(uint32_t channel, uint32_t operation, const void* input = nullptr) {
    Record r;
    EXPECT_TRUE(Answered(Operate(channel, operation, input, nullptr, r), r, 0)) << operation;
  }
  int16_t ReadMember(uint32_t channel, uint32_t member, void* value, Record& r) {
    return m_Driver.Read(m_VD, channel, member, value, 0, &r.e);
  }
  int16_t WriteMember(uint32_t channel, uint32_t member, const void* value, Record& r) {
    return m_Driver.Write(m_VD, channel, member, const_cast<void*>(value), 0, &r.e);
  }
  // A 16-bit attribute of the channel (the read must pass).
  int16_t Read16(uint32_t channel, uint32_t member) {
    Record r;
    int16_t value = -1;
    EXPECT_EQ(ReadMember(channel, member, &value, r), 0) << member;
    return value;
  }
  // The block of prepareForDataStream for a continuous stream of `count`
  // values a block at `rate` Hz, hooking the named channels besides the
  // caller; the names stay the fixture's until the next block.
  MeasParam StreamBlock(double rate, uint16_t count, const std::vector<std::string>& hooked = {}) {
    return ContinuousStreamBlock(rate, count, hooked, m_Hooked);
  }
  // How often the driver's log holds the text.
  size_t Logged(const std::string& text) const {
    const std::string log = gditest::ReadFile(m_LogDir.File("DD_Halden_RO11.log"));
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  // Waits until the driver's log holds the text `times` times.
  bool WaitUntilLogged(const std::string& text, size_t times) {
    return WaitUntil([&] { return Logged(text) >= times; });
  }

  gditest::CTempDir m_LogDir{"gdi_halden_device_"};
  gditest::CEnvVarScope m_LogSetting{"GDI_LOG_DIR", m_LogDir.Path().c_str()};
  haldensim::CHaldenUsbSim m_Bus;
  haldensim::CHaldenSimDevice& m_Halden = m_Bus.AddDevice("sim:halden-1");
  haldensim::CHaldenOrderSim m_Orders;
  haldensim::CHaldenScript m_Script;
  PA_TEST_LIVE_HANDLES m_Before{};
  CDriverHarness m_Driver;
  uint32_t m_Control = 0;
  uint32_t m_Transitions = 0;
  uint32_t m_VD = 0;
  uint32_t m_Device = 0;
  std::vector<uint32_t> m_VDs;
  std::vector<std::array<char, 43>> m_Hooked;
};

// The fixture on the simulated USB device.
class CHaldenUsbTest : public ::testing::Test, protected CHaldenDriverFixture {
 protected:
  void SetUp() override { Open(kUsb); }
  void TearDown() override { Close(); }
};

}  // namespace haldentest
