// What the test driver's module 100 shows the outside, the same in both
// skeleton generations: its ids, the records its init data and members
// take, and the counters the tests look at. The reference module
// (TestModule.h) and the 4.3 one (TestModule43.h) both take them from here.
#pragma once

#include <atomic>
#include <cstdint>

inline constexpr uint32_t kTestModuleId = 100;
inline constexpr uint32_t kTestFunctionClass = 200;
inline constexpr uint32_t kTestDynamicClass = 201;
inline constexpr uint32_t kMemberValue = 1;
inline constexpr uint32_t kMemberSerial = 2;
inline constexpr uint32_t kMemberGain = 3;
inline constexpr uint32_t kMemberScript = 4;
inline constexpr uint32_t kOperationRun = 10;
inline constexpr uint32_t kOperationStartCycle = 21;

// The short names of the members, with which the script keys of their
// steps begin ("value.<step>"), and the beginnings of the keys of the
// virtual device's and the function object's steps.
inline constexpr const char* kNameValue = "value";
inline constexpr const char* kNameSerial = "serial";
inline constexpr const char* kNameGain = "gain";
inline constexpr const char* kNameScript = "script";
inline constexpr const char* kNameRun = "run";
inline constexpr const char* kNameStartCycle = "startCycle";
inline constexpr const char* kKeyVD = "vd.";
inline constexpr const char* kKeyFunction = "fn.";

// Init data of module 100 (all optional).
struct TestInitData {
  char deviceName[32];  // the name the device is shared under
  uint32_t maxVDs;      // virtual devices one device takes (0: 2)
  int32_t refuse;       // non-zero: the module refuses the init data with this code
  // 4.3 module: the I/O extension module whose "GDI_EIP:3.0" interface the
  // device's connection opens ("SOCK1") on initiation; empty: none.
  char extension[32];
};

// Input of the "startCycle" operation: starts an accept or information report.
struct TestCycleRecord {
  uint32_t member;
  uint32_t infoReport;  // 0: accept, 1: information report
  uint32_t period;
  uint32_t count;
  uint32_t stop;  // non-zero: stop the cycle instead
};

// Module-wide counters the tests look at.
struct TestModuleCounters {
  std::atomic<int> devicesCreated{0};
  std::atomic<int> devicesDeleted{0};
  std::atomic<int> deviceReleased{0};
  std::atomic<int> vdsCreated{0};
  std::atomic<int> vdsDeleted{0};
  std::atomic<int> failingDeleteVD{0};  // DeleteVD hooks left to fail
};
TestModuleCounters& GetTestModuleCounters();
