// Sockets, connectors and measurement ranges of the xm virtual device.
#include <gtest/gtest.h>

#include <cstring>

#include "Connector.h"
#include "DITError.h"
#include "MorvikTransportSupport.h"

namespace {

// Checks which limits, range choices and ids the virtual device derives from a socket name,
// quantity, coupling, mode and plugged sensor, and how the static connector table answers lookups.
// The fixture starts the simulator through its base but does not call Open, so there is no request
// connection, and a test supplies the sensor state itself with SetSensorWord. The table-driven
// tests clear those words before each row, make one call and compare its code and outputs, on
// failure as well as on success. The connector test needs no device and runs without the fixture.
class MorvikRangeTest : public morviktest::MorvikVDTest {
 protected:
  void SetUp() override {
    morviktest::MorvikVDTest::SetUp();
    // The base leaves m_VD empty until Open, so it is made here. m_Device stays null, and the
    // base's TearDown then concludes the virtual device without deleting a device.
    m_VD = std::make_unique<morviktest::CTestXmVD>();
  }
};

// Limits depend on more than the range code. On SZ, code 4 gives ±50 with sensor 2 but
// XM_ERR_RANGE with sensor 1; on URDI, voltage code 3 gives -50 to 50 for DC, -50 to 40 for AC,
// and 0 to 40 for AC in mode 2.
TEST_F(MorvikRangeTest, FloatRanges) {
  struct Case {
    const char* socket;
    int16_t quantity;
    int32_t mode;
    int16_t coupling;
    // Index of the sensor word to fill before the call; 0 means the row plugs no sensor, so word 0
    // itself cannot be set from this table.
    uint32_t sensorWord;
    uint16_t sensor;
    int16_t code;
    int16_t result;
    double lo, hi;
  } kCases[] = {
      {"URDI", XM_QUANTITY_VOLTAGE, 2, XM_COUPLING_AC, 0, 0, 3, 0, 0, 40},
      {"URDI", XM_QUANTITY_VOLTAGE, 0, XM_COUPLING_AC, 0, 0, 3, 0, -50, 40},
      {"URDI", XM_QUANTITY_VOLTAGE, 0, XM_COUPLING_DC, 0, 0, 3, 0, -50, 50},
      {"URDI", XM_QUANTITY_VOLTAGE, 2, XM_COUPLING_DC, 0, 0, 1, 0, -2, 2},
      {"URDI", XM_QUANTITY_CURRENT, 0, XM_COUPLING_DC, 0, 0, 1, 0, -0.2, 0.2},
      {"URDI", XM_QUANTITY_OHMIC, 0, XM_COUPLING_DC, 0, 0, 7, 0, 0, 10000000},
      {"URDI", XM_QUANTITY_OHMIC, 0, XM_COUPLING_AC, 0, 0, 8, XM_ERR_COUPLING, 0, 0},
      {"URDI", XM_QUANTITY_OHMIC, 0, XM_COUPLING_DC, 0, 0, 8, XM_ERR_RANGE, 0, 0},
      {"URDI", XM_QUANTITY_DIODECHECK, 0, XM_COUPLING_DC, 0, 0, 42, 0, -0.003, 0.003},
      {"URDI", XM_QUANTITY_TEMPERATURE, 0, XM_COUPLING_DC, 0, 0, 1, XM_ERR_PHYS_UNIT, 0, 0},
      {"urdi", XM_QUANTITY_VOLTAGE, 0, XM_COUPLING_DC, 0, 0, 1, XM_ERR_SOCKET_NAME, 0, 0},
      {"DSO1", XM_QUANTITY_VOLTAGE, 2, XM_COUPLING_AC, 0, 0, 4, 0, 0, 16},
      {"DSO2", XM_QUANTITY_VOLTAGE, 0, XM_COUPLING_AC, 0, 0, 7, 0, -400, 400},
      {"DSO2", XM_QUANTITY_VOLTAGE, 0, XM_COUPLING_DC, 0, 0, 8, XM_ERR_RANGE, 0, 0},
      {"KV", XM_QUANTITY_VOLTAGE, 0, XM_COUPLING_AC, 0, 0, 1, XM_ERR_COUPLING, 0, 0},
      {"KV", XM_QUANTITY_VOLTAGE, 0, XM_COUPLING_DC, 0, 0, 3, 0, -40000, 40000},
      {"KV", XM_QUANTITY_CURRENT, 0, XM_COUPLING_AC, 0, 0, 1, XM_ERR_PHYS_UNIT, 0, 0},
      {"TZ", XM_QUANTITY_VOLTAGE, 0, XM_COUPLING_DC, 0, 0, 1, 0, 0, 0},
      {"SZ", XM_QUANTITY_CURRENT, 2, XM_COUPLING_AC, 13, 4, 1, 0, 0, 900},
      {"SZ", XM_QUANTITY_CURRENT, 2, XM_COUPLING_DC, 13, 4, 1, 0, -900, 900},
      {"SZ", XM_QUANTITY_CURRENT, 0, XM_COUPLING_AC, 13, 4, 1, 0, -1000, 1000},
      {"SZ", XM_QUANTITY_CURRENT, 0, XM_COUPLING_DC, 13, 2, 4, 0, -50, 50},
      {"SZ", XM_QUANTITY_CURRENT, 0, XM_COUPLING_DC, 13, 1, 4, XM_ERR_RANGE, 0, 0},
      {"SZ", XM_QUANTITY_CURRENT, 0, XM_COUPLING_DC, 13, 7, 1, XM_ERR_SENSOR_ID, 0, 0},
      {"T/D-1", XM_QUANTITY_TEMPERATURE, 0, XM_COUPLING_DC, 16, 5, 1, 0, 253.15, 473.15},
      {"T/D-2", XM_QUANTITY_TEMPERATURE, 0, XM_COUPLING_DC, 17, 6, 1, 0, 223.15, 673.15},
      {"T/D-1", XM_QUANTITY_TEMPERATURE, 0, XM_COUPLING_AC, 16, 5, 1, XM_ERR_COUPLING, 0, 0},
      {"T/D-1", XM_QUANTITY_TEMPERATURE, 0, XM_COUPLING_DC, 16, 2, 1, XM_ERR_PHYS_UNIT, 0, 0},
      {"T/D-1", XM_QUANTITY_PRESSURE, 0, XM_COUPLING_DC, 16, 0, 1, XM_ERR_SENSOR_ID, 0, 0},
      {"T/D-1", XM_QUANTITY_PRESSURE, 0, XM_COUPLING_DC, 16, 5, 1, XM_ERR_PHYS_UNIT, 0, 0},
      {"T/D-1", XM_QUANTITY_PRESSURE, 2, XM_COUPLING_DC, 16, 2, 1, 0, -100000, 1600000},
      {"T/D-1", XM_QUANTITY_PRESSURE, 0, XM_COUPLING_AC, 16, 1, 1, 0, 0, 100000},
      {"T/D-2", XM_QUANTITY_PRESSURE, 0, XM_COUPLING_DC, 17, 4, 1, 0, 0, 40000000},
      {"T/D-2", XM_QUANTITY_PRESSURE, 0, XM_COUPLING_DC, 17, 4, 2, XM_ERR_RANGE, 0, 0},
      {"T/D-1", XM_QUANTITY_VOLTAGE, 0, XM_COUPLING_DC, 16, 5, 1, XM_ERR_PHYS_UNIT, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.socket) + " " + quantityName(c.quantity) + " mode " + std::to_string(c.mode) + " " +
                 couplingName(c.coupling) + " sensor " + std::to_string(c.sensor) + " code " + std::to_string(c.code));
    // Clears words 0 to 18, all that the rows of this file use, so a sensor plugged by one row
    // cannot decide the next.
    for (uint32_t w = 0; w < 19; ++w) m_VD->SetSensorWord(w, 0);
    if (c.sensorWord != 0) m_VD->SetSensorWord(c.sensorWord, c.sensor);
    // 7 is the limit of no row, so a call that left its outputs alone would show. Failing rows
    // expect 0 and 0, which means an error must clear both limits.
    double lo = 7, hi = 7;
    EXPECT_EQ(m_VD->getFloatRange(c.socket, c.mode, c.quantity, c.coupling, c.code, &lo, &hi), c.result);
    EXPECT_DOUBLE_EQ(lo, c.lo);
    EXPECT_DOUBLE_EQ(hi, c.hi);
  }
  // Written by the row that asks T/D-1 for pressure while sensor 5 is plugged. The log gathers the
  // lines of the whole loop, so one search after it is enough.
  EXPECT_TRUE(LogHas("temperature sensor plugged (pressure required) : SOCKET(T/D-1).QUANT(PRESSURE).SENSOR(5)"));
}

// Two candidate codes are passed, -1 standing for none. Of those that cover the request, the one
// with the least unused width wins; otherwise the result is XM_ERR_RANGE and the chosen code is
// -1.
TEST_F(MorvikRangeTest, SelectingARange) {
  int16_t chosen = 5;
  // Manual flag, minimum, maximum, spare. The 1 and the 9 are there to be found again in the
  // output record, which takes its limits from the range but these two from the request.
  tRangeRecord request{1, -1.0, 1.0, 9};
  tRangeRecord out{};
  EXPECT_EQ(m_VD->selectRange("URDI", 0, XM_QUANTITY_VOLTAGE, XM_COUPLING_DC, -1, -1, &request, &chosen, &out),
            XM_ERR_RANGE);
  // Started at 5, so the -1 was written by the failing call.
  EXPECT_EQ(chosen, -1);
  // Both cover the request; 1 (±2) leaves 2 spare against 38 of 2 (±20).
  EXPECT_EQ(m_VD->selectRange("URDI", 0, XM_QUANTITY_VOLTAGE, XM_COUPLING_DC, 1, 2, &request, &chosen, &out), 0);
  EXPECT_EQ(chosen, 1);
  // The unary plus hands EXPECT_EQ a temporary value, so its reference parameters do not bind to
  // the record's own field.
  EXPECT_EQ(+out.minimum, -2.0);
  EXPECT_EQ(+out.maximum, 2.0);
  EXPECT_EQ(+out.manual, 1);
  EXPECT_EQ(+out.spare, 9);
  EXPECT_EQ(m_VD->selectRange("URDI", 0, XM_QUANTITY_VOLTAGE, XM_COUPLING_DC, 2, 1, &request, &chosen, &out), 0);
  // The same candidates in the other order give the same choice: the fit decides, not the
  // position.
  EXPECT_EQ(chosen, 1);
  // Only one candidate, and it covers.
  EXPECT_EQ(m_VD->selectRange("URDI", 0, XM_QUANTITY_VOLTAGE, XM_COUPLING_DC, -1, 2, &request, &chosen, &out), 0);
  EXPECT_EQ(chosen, 2);
  // Both cover only a part: RANGE, limits cleared.
  tRangeRecord wide{1, -30.0, 30.0, 0};
  // Filled with non-zero limits first, so that the zeros below prove the clearing.
  out = {1, 5.0, 6.0, 0};
  EXPECT_EQ(m_VD->selectRange("URDI", 0, XM_QUANTITY_VOLTAGE, XM_COUPLING_DC, 1, 2, &wide, &chosen, &out),
            XM_ERR_RANGE);
  EXPECT_EQ(+out.minimum, 0.0);
  EXPECT_EQ(+out.maximum, 0.0);
  EXPECT_EQ(chosen, -1);
  // A candidate that cannot be evaluated ends the selection with its code.
  EXPECT_EQ(m_VD->selectRange("URDI", 0, XM_QUANTITY_VOLTAGE, XM_COUPLING_DC, 9, 2, &request, &chosen, &out),
            XM_ERR_RANGE);
  double u = 0, w = 0;
  tRangeRecord evaluated{};
  // Lies wholly outside ±2, so nothing overlaps: the range's full width, 2 - (-2) = 4, is unused,
  // and the request's full width, 40 - 30 = 10, is uncovered.
  tRangeRecord apart{0, 30.0, 40.0, 0};
  EXPECT_EQ(m_VD->evaluateRange("URDI", 0, XM_QUANTITY_VOLTAGE, XM_COUPLING_DC, 1, &apart, &evaluated, &u, &w), 0);
  EXPECT_EQ(u, 4.0);
  EXPECT_EQ(w, 10.0);
}

// With check set, the sensor word must be non-zero and suit the quantity. Without it the word is
// ignored and the quantity picks the sensor id: T/D-1 temperature with word 3 fails when checked
// but yields id 5 unchecked. A quantity foreign to the socket fails either way, as voltage on
// T/D-2 does.
TEST_F(MorvikRangeTest, CheckingASocket) {
  struct Case {
    const char* socket;
    int16_t quantity;
    bool check;
    uint32_t word;
    uint16_t value;
    int16_t result;
    // The socket id is expected even when the sensor is refused; only an unknown name leaves it at
    // -1. The sensor id is not always the word: URDI current with word 1 gives 4.
    int16_t socketId, sensorId;
  } kCases[] = {
      {"T/D-1", XM_QUANTITY_TEMPERATURE, true, 16, 0, XM_ERR_NOCABLE, 5, -1},
      {"T/D-1", XM_QUANTITY_TEMPERATURE, true, 16, 3, XM_ERR_PHYS_UNIT, 5, -1},
      {"T/D-1", XM_QUANTITY_TEMPERATURE, true, 16, 6, 0, 5, 6},
      {"T/D-1", XM_QUANTITY_TEMPERATURE, false, 16, 3, 0, 5, 5},
      {"T/D-2", XM_QUANTITY_PRESSURE, false, 17, 6, 0, 6, 1},
      {"T/D-2", XM_QUANTITY_PRESSURE, true, 17, 4, 0, 6, 4},
      {"T/D-2", XM_QUANTITY_VOLTAGE, false, 17, 4, XM_ERR_PHYS_UNIT, 6, -1},
      {"URDI", XM_QUANTITY_OHMIC, false, 18, 0, 0, 8, 2},
      {"URDI", XM_QUANTITY_OHMIC, true, 18, 0, XM_ERR_NOCABLE, 8, -1},
      {"URDI", XM_QUANTITY_CURRENT, true, 18, 1, 0, 8, 4},
      {"URDI", XM_QUANTITY_PRESSURE, true, 18, 1, XM_ERR_PHYS_UNIT, 8, -1},
      {"KV", XM_QUANTITY_VOLTAGE, false, 14, 0, 0, 4, 0},
      {"SZ", XM_QUANTITY_CURRENT, true, 13, 3, 0, 3, 3},
      {"SZ", XM_QUANTITY_CURRENT, false, 13, 3, 0, 3, 1},
      {"DSO2", XM_QUANTITY_VOLTAGE, true, 10, 0, XM_ERR_NOCABLE, 2, -1},
      {"DSO1", XM_QUANTITY_CURRENT, true, 7, 1, XM_ERR_PHYS_UNIT, 1, -1},
      {"TZ", XM_QUANTITY_VOLTAGE, true, 15, 9, 0, 7, 9},
      {"nope", XM_QUANTITY_VOLTAGE, false, 7, 1, XM_ERR_SOCKET_NAME, -1, -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.socket) + " " + quantityName(c.quantity) + (c.check ? " check" : "") + " word " +
                 std::to_string(c.value));
    for (uint32_t w = 0; w < 19; ++w) m_VD->SetSensorWord(w, 0);
    m_VD->SetSensorWord(c.word, c.value);
    // A fresh task and record for each row, so the code and text compared below come from this
    // call alone.
    CCommTask task(GDI_Execute_Call);
    EXE_ERROR record{};
    int16_t socketId = -1, sensorId = -1;
    EXPECT_EQ(m_VD->checkConnector(&task, &record, c.socket, c.quantity, c.check, &socketId, &sensorId), c.result);
    EXPECT_EQ(socketId, c.socketId);
    EXPECT_EQ(sensorId, c.sensorId);
    EXPECT_EQ(task.GetCode(), c.result);
    // These two errors carry the socket's name as the record's text. The pointer is asserted first
    // because the comparison needs a string.
    if (c.result == XM_ERR_NOCABLE || c.result == XM_ERR_SOCKET_NAME) {
      ASSERT_NE(record.pText, nullptr);
      EXPECT_STREQ(record.pText, c.socket);
    }
    ResetGDIError(&record);
  }
}

// Ids run from 1 to 8 and are not table positions: URDI is entry 0 but has id 8.
TEST(MorvikConnectors, TableNamesAndTexts) {
  uint32_t count = 0;
  const CConnector::Entry* table = CConnector::getConnectorTable(&count);
  ASSERT_EQ(count, 8u);
  EXPECT_STREQ(table[0].name, "URDI");
  EXPECT_EQ(table[0].x, 271);
  EXPECT_EQ(table[7].y, 338);
  // Ids just outside both ends give an empty string, not null, so the result can be compared as
  // text.
  EXPECT_STREQ(CConnector::getConnectorNameById(0), "");
  EXPECT_STREQ(CConnector::getConnectorNameById(9), "");
  EXPECT_STREQ(CConnector::getConnectorNameById(8), "URDI");
  EXPECT_STREQ(CConnector::getConnectorNameById(5), "T/D-1");
  // Lookup by name is case-sensitive, and an unknown or null name gives null; callers must test
  // the entry before using it.
  EXPECT_EQ(CConnector::getConnector("t/d-1"), nullptr);
  EXPECT_EQ(CConnector::getConnector(nullptr), nullptr);
  ASSERT_NE(CConnector::getConnector("T/D-2"), nullptr);
  EXPECT_EQ(CConnector::getConnector("T/D-2")->x, 861);
  // A number without a name is kept in the text, so a log line still shows which value came in.
  EXPECT_EQ(quantityName(7), "UNDEFINED_QUANTITY[7]");
  EXPECT_EQ(quantityName(5), "DIODECHECK");
  EXPECT_EQ(couplingName(-1), "UNDEFINED_COUPLING[-1]");
  EXPECT_EQ(couplingName(3), "GND");
}

}  // namespace
