// The Morvik driver with its device function object, through the loaded
// driver library against the simulated module: the records of the xm
// interface as the application lays them out, the codes the driver
// answers with, a recorder of information reports, and a fixture with a
// virtual device in PREPARATION and its device object.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "MorvikDriverFixture.h"
#include "MorvikCoordinatorSide.h"
#include "XmTypes.h"

namespace morvikdriver {

// The records of the xm interface, under the names the tests use.
template <class T>
using Seq = tXmSequence<T>;
using Name33 = tXmName33;
using ConnectedSocket = tConnectedSocket;
using LogicalConnector = tLogicalConnector;
using ConnectorDefinition = tConnectorDefinition;
using ConnectorQuery = tConnectorQuery;
using CallbackSwitch = tCallbackSwitch;

// The record a code leaves: the driver's answer and qualifier, grade and
// code of the coordinator's tables.
struct Described {
  int16_t result;
  int16_t ret, qual, grade, code;
};
inline const Described kCodes[] = {
    {-32761, -13, 0, 0, 0},     // CALL_NOTAVA
    {-32760, -15, 0, 0, 0},     // CALL_NOTEXE
    {-32745, -1, 2, 2, 2},      // EXE_DE_FUNCID_UNDEF
    {-32728, -1, 2, 7, 3},      // EXE_AE_NO_FUNCMEM
    {-32727, -1, 2, 7, 4},      // EXE_AE_NO_OPID
    {-32726, -1, 2, 7, 5},      // EXE_AE_RO_OBJ
    {-32716, -1, 4, 5000, 0},   // STATE
    {-32711, -1, 4, 5100, 4},   // LOGICAL_NAME
    {-32710, -1, 4, 5100, 99},  // FORMAT_RECV
    {-32509, -1, 4, 5200, 1},   // NOCABLE
    {-32508, -1, 4, 5200, 2},   // CHANNEL_EXIST
    {-32507, -1, 4, 5200, 3},   // PHYS_UNIT
    {-32505, -1, 4, 5200, 5},   // CHAN_COUNT
    {-32503, -1, 4, 5200, 7},   // DELAY
    {-32502, -1, 4, 5200, 8},   // TRGTIME
    {-32501, -1, 4, 5200, 9},   // TRGLEVEL
    {-32492, -1, 4, 5200, 18},  // REC_TIME
    {-32491, -1, 4, 5200, 19},  // CHANNEL_NAME
    {-32504, -1, 4, 5200, 6},   // FROZEN
    {-32500, -1, 4, 5200, 10},  // MEASMODE
    {-32714, -1, 4, 5100, 1},   // SOCKET_NAME
    {-32713, -1, 4, 5100, 2},   // SOCKET_REF
    {-32712, -1, 4, 5100, 3},   // LOGICAL_EXIST
    {-32515, -1, 4, 5100, 4002},  // WRONG_FIRMWARE_VERSION
    {-32488, -1, 4, 9000, 1},   // CS_ECB_NOREF
    {-32485, -1, 4, 9000, 4},   // CS_ECB_NOINF
    {-32483, -1, 4, 9000, 6},   // CS_ECB_NOTSUP
};

// What the call answered and recorded, against what the code leaves.
inline ::testing::AssertionResult Answered(int16_t returned, const Record& r, int16_t code) {
  if (code == 0) {
    if (returned == 0 && r.e.Code == 0 && r.e.pText == nullptr) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "returned " << returned << ", code " << r.e.Code;
  }
  for (const Described& d : kCodes) {
    if (d.result != code) continue;
    if (returned == d.ret && r.e.Qual == d.qual && r.e.Grade == d.grade && r.e.Code == d.code)
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "returned " << returned << " (" << r.e.Qual << ", " << r.e.Grade << ", "
                                         << r.e.Code << "), expected " << code;
  }
  return ::testing::AssertionFailure() << "no description of " << code;
}

constexpr uint32_t kStateId = 501;
constexpr uint32_t kSocketNamesId = 502;
constexpr uint32_t kConnectorsId = 503;

class MorvikDeviceTest : public MorvikDriverTest {
 protected:
  void TearDown() override {
    for (auto& definition : m_Definitions) std::free(definition.socketNames.elements);
    MorvikDriverTest::TearDown();
  }

  // A loaded driver with the given callbacks, the control VD with its
  // transitions, and one xm VD in PREPARATION.
  void Open(bool withReports = true) {
    Calls::Get().Clear();
    ASSERT_TRUE(m_Driver.Load(MORVIK_DRIVER)) << m_Driver.Error();
    ASSERT_EQ(m_Driver.AttachFn(&Calls::Complete, &Calls::Accept, withReports ? &Calls::Report : nullptr), 0);
    Record r;
    ASSERT_EQ(m_Driver.Initiate(0, &m_ControlVD, nullptr, 0, &r.e), 0);
    ASSERT_EQ(m_Driver.CreateFuncObject(m_ControlVD, 2, nullptr, &m_Transitions, 0, &r.e), 0);
    ASSERT_EQ(Initiate(r, &m_VD), 0);
    ASSERT_EQ(Transition(11), 0);  // PREPARATION
  }
  int16_t Transition(uint32_t operation) {
    Record r;
    uint32_t target = m_VD;
    return m_Driver.Execute(m_ControlVD, m_Transitions, operation, &target, nullptr, 0, &r.e);
  }
  // The device object with its three attributes.
  void MakeDevice() {
    Record r;
    ASSERT_EQ(m_Driver.CreateFuncObject(m_VD, 5100, nullptr, &m_Device, 0, &r.e), 0);
    for (uint32_t member : {1u, 2u, 3u}) {
      ASSERT_EQ(m_Driver.CreateCommObject(m_VD, m_Device, member, 500 + member, 0, &r.e), 0) << member;
    }
  }
  int16_t DeviceState() {
    Record r;
    int16_t state = -1;
    EXPECT_EQ(m_Driver.Read(m_VD, m_Device, 1, &state, 0, &r.e), 0);
    return state;
  }
  int16_t Execute(uint32_t operation, void* input, void* output, Record& r) {
    return m_Driver.Execute(m_VD, m_Device, operation, input, output, 0, &r.e);
  }
  // init with the definitions {logical name, socket names}.
  int16_t Init(const std::vector<std::pair<std::string, std::vector<std::string>>>& list, Record& r) {
    std::vector<ConnectorDefinition> definitions(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
      ConnectorDefinition& d = definitions[i];
      std::memset(&d, 0, sizeof(d));
      std::memcpy(d.logicalName, list[i].first.data(), std::min<size_t>(list[i].first.size(), sizeof(d.logicalName)));
      const auto& sockets = list[i].second;
      d.socketNames.allocated = d.socketNames.current = static_cast<uint32_t>(sockets.size());
      d.socketNames.elements = static_cast<Name33*>(std::calloc(sockets.size() + 1, sizeof(Name33)));
      for (size_t s = 0; s < sockets.size(); ++s) std::strncpy(d.socketNames.elements[s].text, sockets[s].c_str(), 32);
      m_Definitions.push_back(d);
    }
    Seq<ConnectorDefinition> input{static_cast<uint32_t>(definitions.size()),
                                   static_cast<uint32_t>(definitions.size()), definitions.data()};
    return Execute(5101, &input, nullptr, r);
  }
  // The stored connectors as {name, socket, x, y}; the read's answer in
  // result.
  std::vector<std::tuple<std::string, std::string, int16_t, int16_t>> Connectors(Record& r, int16_t& result) {
    Seq<LogicalConnector> out{};
    result = m_Driver.Read(m_VD, m_Device, 3, &out, 0, &r.e);
    std::vector<std::tuple<std::string, std::string, int16_t, int16_t>> list;
    for (uint32_t i = 0; i < out.current; ++i) {
      const LogicalConnector& c = out.elements[i];
      EXPECT_EQ(+c.sockets.current, 1u);
      if (c.sockets.current >= 1)
        list.emplace_back(c.name, c.sockets.elements[0].socket, int16_t{c.sockets.elements[0].x},
                          int16_t{c.sockets.elements[0].y});
      os_free(c.sockets.elements);
    }
    if (out.elements != nullptr) os_free(out.elements);
    return list;
  }

  uint32_t m_Transitions = 0;
  uint32_t m_VD = 0;
  uint32_t m_Device = 0;
  std::vector<ConnectorDefinition> m_Definitions;
};

}  // namespace morvikdriver
