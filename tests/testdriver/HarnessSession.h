// What the harness tests of both test drivers share: a result record, a
// session with a control VD, an application VD in PREPARATION and a function
// object of class 200, and the check that no adapter object is left.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

#include "DriverHarness.h"
#include "ErrorRecord.h"
#include "TestModuleDefs.h"
#include "TestScript.h"
#include "Wexfort4_4.h"

namespace {

struct Record : gditest::ErrorRecord {
  EXE_ERROR* operator&() { return &e; }
};

// A driver with its control VD, one application VD in PREPARATION and a
// function object of class 200.
struct Session {
  CDriverHarness h;
  uint32_t control = 0, transitions = 0, vd = 0, fn = 0;

  void Open(const char* path, const TestInitData* deviceInit = nullptr) {
    ASSERT_TRUE(h.Load(path)) << h.Error();
    ASSERT_EQ(h.Attach(), 0);
    Record r;
    ASSERT_EQ(h.Initiate(0, &control, nullptr, 0, &r), 0);
    ASSERT_EQ(h.CreateFuncObject(control, 2, nullptr, &transitions, 0, &r), 0);
    TestInitData init{};
    std::strcpy(init.deviceName, "HarnessDevice");
    if (deviceInit) init = *deviceInit;
    ASSERT_EQ(h.Initiate(kTestModuleId, &vd, &init, 0, &r), 0);
    ASSERT_EQ(Transition(11), 0);  // StartDefinition
    ASSERT_EQ(h.CreateFuncObject(vd, kTestFunctionClass, nullptr, &fn, 0, &r), 0);
  }
  int16_t Transition(uint32_t operation, uint32_t target = 0) {
    Record r;
    uint32_t t = target ? target : vd;
    return h.Execute(control, transitions, operation, &t, nullptr, 0, &r);
  }
  int16_t Script(const char* key, std::initializer_list<int32_t> actions) {
    TestScriptRecord s{};
    std::strncpy(s.key, key, sizeof(s.key) - 1);
    for (int32_t a : actions) s.actions[s.count++] = a;
    Record r;
    return h.Write(vd, fn, kMemberScript, &s, 0, &r);
  }
};

// Every adapter object with a handle below a fresh one must be gone.
void ExpectNoAdapterObjectLeft() {
  uint32_t mutex = os_createMutex();
  ASSERT_NE(mutex, 0u);
  for (uint32_t h = 1; h < mutex; ++h) EXPECT_EQ(os_waitMutex(h, 0), PA_ERR_UNKNOWN_ID) << "mutex " << h;
  os_deleteMutex(mutex);
  uint32_t semaphore = os_createSem(1);
  ASSERT_NE(semaphore, 0u);
  for (uint32_t h = 1; h < semaphore; ++h)
    EXPECT_EQ(os_waitSem(h, 0), PA_ERR_UNKNOWN_ID) << "semaphore " << h;
  os_deleteSem(semaphore);
  for (uint32_t h = 1; h < 64; ++h) EXPECT_EQ(os_killLPTimer(h), PA_ERR_UNKNOWN_ID) << "timer " << h;
  for (uint32_t h = 1; h < 64; ++h) EXPECT_NE(os_closeDebug(h), 0) << "debug channel " << h;
}

}  // namespace
