/*
 * Checks that code run through Guarded or GuardedCall survives a fault and gets the fault's
 * exception code back, and that faults elsewhere still end the process. The in-process tests raise
 * real faults from guardfaults, then compare the returned code, the FaultRecord and the number
 * MapExceptionCode makes of the code. They also cover stack exhaustion, nested guards and faults
 * on several threads at once. Cases that must end a process run in a child program, started by
 * RunChild, and are judged by its wait status and output.
 */
#include <fenv.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "ChildProcess.h"
#include "GuardFaults.h"
#include "platform/SignalGuard.h"

namespace {

using namespace platform;

struct FaultCase {
  const char* name;
  void (*fault)();
  uint32_t exceptionCode;
  int16_t coordinatorCode;
};

class SignalGuardFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(SignalGuardFaultTest, FaultReturnsItsExceptionCode) {
  const FaultCase& c = GetParam();
  FaultRecord record{};
  // The callback takes a void*, so the case's function pointer travels as the argument and is cast
  // back inside the guarded call.
  const uint32_t code = GuardedCall([](void* fault) { reinterpret_cast<void (*)()>(fault)(); },
                                    reinterpret_cast<void*>(c.fault), &record);
  // Masks the floating-point traps again. Trap masks belong to the thread, so one left open by a
  // case would make later arithmetic here fault as well.
  fedisableexcept(FE_ALL_EXCEPT);
  EXPECT_EQ(code, c.exceptionCode) << std::hex << code;
  EXPECT_EQ(record.exceptionCode, c.exceptionCode);
  EXPECT_EQ(MapExceptionCode(code), c.coordinatorCode);
  EXPECT_FALSE(IsInGuardedCall());
  // The thread goes on normally and can be guarded again.
  EXPECT_EQ(Guarded([] {}), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SignalGuardFaultTest,
    ::testing::Values(
        FaultCase{"ReadNull", [] { guardfaults::ReadNull(); }, kExceptionAccessViolation, -2000},
        FaultCase{"WriteNull", [] { guardfaults::WriteNull(); }, kExceptionAccessViolation, -2000},
        FaultCase{"DivideByZero", [] { guardfaults::DivideByZero(7); }, kExceptionIntegerDivideByZero, -2012},
        FaultCase{"FloatDivideByZero", [] { guardfaults::FloatDivideByZero(1.0); },
                  kExceptionFloatDivideByZero, -2006},
        FaultCase{"IllegalInstruction", [] { guardfaults::IllegalInstruction(); },
                  kExceptionIllegalInstruction, -2017},
        FaultCase{"Breakpoint", [] { guardfaults::Breakpoint(); }, kExceptionBreakpoint, -2001},
        FaultCase{"CppException", [] { guardfaults::ThrowCpp(); }, kExceptionCppException, -1999}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST(SignalGuardTest, AccessViolationRecordNamesAddressAndKind) {
  FaultRecord read{};
  ASSERT_EQ(Guarded([] { guardfaults::ReadNull(); }, &read), kExceptionAccessViolation);
  EXPECT_EQ(read.signalNumber, SIGSEGV);
  EXPECT_EQ(read.faultAddress, 0u);
  // The first parameter is the kind of access, 0 for a read and 1 for a write, the second the
  // address touched, the same as faultAddress.
  ASSERT_EQ(read.numberParameters, 2u);
  EXPECT_EQ(read.exceptionInformation[0], 0u) << "a read";
  EXPECT_EQ(read.exceptionInformation[1], 0u);
  EXPECT_EQ(read.exceptionFlags, 0u);
  // The instruction pointer of the context is the faulting instruction,
  // which lies inside the faulting function.
  EXPECT_NE(read.exceptionAddress, 0u);
  EXPECT_STREQ(kFaultRegisterNames[17], "Rip");
  EXPECT_EQ(read.registers[17], read.exceptionAddress);
  EXPECT_STREQ(kFaultRegisterNames[20], "Rsp");
  EXPECT_NE(read.registers[20], 0u);
  EXPECT_STREQ(kFaultRegisterNames[0], "Dr0");
  EXPECT_STREQ(kFaultRegisterNames[kFaultRegisterCount - 1], "SegSs");

  FaultRecord write{};
  ASSERT_EQ(Guarded([] { guardfaults::WriteNull(); }, &write), kExceptionAccessViolation);
  EXPECT_EQ(write.exceptionInformation[0], 1u) << "a write";

  FaultRecord clean;
  // Filled with 0xAB so that an exceptionCode of 0 proves the guard writes the record even when
  // nothing faults.
  std::memset(&clean, 0xAB, sizeof clean);
  EXPECT_EQ(Guarded([] {}, &clean), 0u);
  EXPECT_EQ(clean.exceptionCode, 0u);
}

TEST(SignalGuardTest, UnboundedRecursionIsCaughtOnAnyThread) {
  std::atomic<uint32_t> code{0};
  std::atomic<uint32_t> again{1};
  // A handler cannot run on a stack that is used up, so the guard has to take the signal on a
  // separate one, which on Linux is set up thread by thread.
  std::thread worker([&] {
    code = Guarded([] { guardfaults::Recurse(0); });
    again = Guarded([] {});
  });
  worker.join();
  EXPECT_EQ(code.load(), kExceptionStackOverflow);
  EXPECT_EQ(MapExceptionCode(code), -2018);
  EXPECT_EQ(again.load(), 0u);

  // And on the main thread, whose stack grows on demand.
  EXPECT_EQ(Guarded([] { guardfaults::Recurse(0); }), kExceptionStackOverflow);
}

TEST(SignalGuardTest, NestedGuardsCatchTheirOwnFaults) {
  uint32_t inner = 0;
  const uint32_t outer = Guarded([&] {
    EXPECT_TRUE(IsInGuardedCall());
    inner = Guarded([] { guardfaults::ReadNull(); });
    EXPECT_TRUE(IsInGuardedCall()) << "still inside the outer call";
    // Faults after the inner guard has returned. The outer guard must be in force again by then,
    // or this fault would not come back as outer's result.
    guardfaults::DivideByZero(1);
  });
  EXPECT_EQ(inner, kExceptionAccessViolation);
  EXPECT_EQ(outer, kExceptionIntegerDivideByZero);
  EXPECT_FALSE(IsInGuardedCall());
}

TEST(SignalGuardTest, ThreadsFaultIndependently) {
  constexpr int kThreads = 8;
  std::atomic<int> caught{0};
  std::thread threads[kThreads];
  for (auto& t : threads) {
    t = std::thread([&] {
      for (int i = 0; i < 50; ++i) {
        if (Guarded([] { guardfaults::ReadNull(); }) == kExceptionAccessViolation) {
          ++caught;
        }
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  // 8 threads with 50 faults make 400 catches; a return point shared between threads would lose
  // some or send them to the wrong stack.
  EXPECT_EQ(caught.load(), kThreads * 50);
}

struct MapCase {
  uint32_t exception;
  int16_t code;
};

class ExceptionMapTest : public ::testing::TestWithParam<MapCase> {};

TEST_P(ExceptionMapTest, MapsToCoordinatorCode) {
  EXPECT_EQ(MapExceptionCode(GetParam().exception), GetParam().code);
}

// An unlisted code such as 0x12345678 falls back to -1999, the number of a C++ exception; 0, no
// fault, stays 0.
INSTANTIATE_TEST_SUITE_P(
    Table, ExceptionMapTest,
    ::testing::Values(MapCase{0xC0000005u, -2000}, MapCase{0x80000003u, -2001}, MapCase{0x80000002u, -2002},
                      MapCase{0x80000004u, -2003}, MapCase{0xC000008Cu, -2004}, MapCase{0xC000008Du, -2005},
                      MapCase{0xC000008Eu, -2006}, MapCase{0xC000008Fu, -2007}, MapCase{0xC0000090u, -2008},
                      MapCase{0xC0000091u, -2009}, MapCase{0xC0000092u, -2010}, MapCase{0xC0000093u, -2011},
                      MapCase{0xC0000094u, -2012}, MapCase{0xC0000095u, -2013}, MapCase{0xC0000096u, -2014},
                      MapCase{0xC0000025u, -2015}, MapCase{0xC0000006u, -2016}, MapCase{0xC000001Du, -2017},
                      MapCase{0xC00000FDu, -2018}, MapCase{0xC0000026u, -2019}, MapCase{0x80000001u, -2020},
                      MapCase{0xC0000008u, -2021}, MapCase{0xE06D7363u, -1999}, MapCase{0x12345678u, -1999},
                      MapCase{0u, 0}));

// Runs the guard's child program in one mode and returns its wait status.
int RunChild(const char* mode, std::string* output) {
  gditest::CChildProcess child;
  if (!child.Start({GUARD_CHILD, mode}, true)) {
    // As a wait status, -1 reads neither as an exit nor as a death by signal, so a child that did
    // not start cannot pass for one that ended.
    return -1;
  }
  // Output is read before the wait: a child that fills its pipe blocks until someone reads, and
  // waiting first could then hang.
  output->append(child.ReadAll());
  int status = 0;
  child.Wait(status);
  return status;
}

bool EndedByTheFault(int status, int signal) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's own handler, reached through the chain, reports the
  // fault and ends the process with its exit code.
  (void)signal;
  return WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 3;
#else
  return WIFSIGNALED(status) && WTERMSIG(status) == signal;
#endif
}

TEST(SignalGuardProcessTest, FaultOutsideAGuardedCallStillEndsTheProcess) {
  std::string output;
  const int status = RunChild("unguarded", &output);
  EXPECT_TRUE(EndedByTheFault(status, SIGSEGV)) << "status " << status << "\n" << output;
  EXPECT_NE(output.find("guard installed"), std::string::npos) << output;
  EXPECT_EQ(output.find("survived"), std::string::npos) << output;
}

TEST(SignalGuardProcessTest, FaultAfterAGuardedFaultStillEndsTheProcess) {
  std::string output;
  const int status = RunChild("guarded-then-unguarded", &output);
  EXPECT_NE(output.find("guarded fault caught"), std::string::npos) << output;
  // The fault caught earlier must not leave the guard armed, so the later one has to end the
  // process with its own signal.
  EXPECT_TRUE(EndedByTheFault(status, SIGFPE)) << "status " << status << "\n" << output;
}

TEST(SignalGuardProcessTest, ChainsToTheHandlerInstalledBeforeIt) {
  std::string output;
  const int status = RunChild("chain", &output);
  // WEXITSTATUS has a meaning only after a normal exit, so this is asserted first.
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 42) << output;
  EXPECT_NE(output.find("guarded fault caught"), std::string::npos) << output;
}

}  // namespace
