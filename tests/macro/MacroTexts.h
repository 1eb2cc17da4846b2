// Macro texts the run control and preparation tests share: loads of the
// test drivers as the test programs' folder sees them, the preparation of
// the test driver on a device of the test's own, writes and scripted
// answers of the test driver.
#pragma once

#include <cstdint>
#include <string>

namespace macrotexts {

inline constexpr const char* kDriverA = "../testdriver/libGdiTestDriverA.so";
inline constexpr const char* kDriverB = "../testdriver/libGdiTestDriverB.so";

inline std::string Load(const char* driver, const char* instance) {
  return std::string("[LOAD_DRIVER] DRIVER: ") + driver + "; DRIVERINSTANCENAME: " + instance +
         "; DCDFILE: ./testdriver.dcd; LANGUAGE: en; DCDVERSION: 1.0.0.0; GDIVERSION: 4.4.0.0;\n";
}

// The control VD (transition id 0) and the test module "Tester" (11), the
// control VD's transition function with StartDefinition run on Tester, and
// Tester's device function "Func" with the communication objects "Value"
// and "Script" (which scripts the test driver's answers) and the operation
// "Run".
inline const std::string kPrepareText =
    Load(kDriverA, "Run") +
    "[GDI_INITIATE] DRIVERINSTANCENAME: Run; [DCDDEF_BEGIN] VD: Control ( 0 ) [NO_PARAMETER] [DCDDEF_END]\n"
    "VDINSTANCENAME: Control; TRANSITION-ID: 0; JOBID: 0; [NO_SET_PARAMETER];\n"
    "[GDI_INITIATE] DRIVERINSTANCENAME: Run; [DCDDEF_BEGIN] VD: TestModule ( 100 ) [PARAMETER_BEGIN]\n"
    "  <ST> { <C> szDeviceName[32]; <UL> ulMaxVDs; <L> lRefuse; <C> szExtension[32]; } TConnect;\n"
    "[PARAMETER_END] [DCDDEF_END] VDINSTANCENAME: Tester; TRANSITION-ID: 11; JOBID: 0;\n"
    "[BEGIN_SET_PARAMETER] szDeviceName = \"@DEVICE@\"; ulMaxVDs = 4; [END_SET_PARAMETER];\n"
    "[GDI_CREATEFUNCOBJ] VDINSTANCENAME: Control; DEVFUNCINSTANCENAME: Transitions; JOBID: 0;\n"
    "[DCDDEF_BEGIN] FO: TransitionFct ( 0 ; 2 ) [NO_PARAMETER] [DCDDEF_END] [NO_SET_PARAMETER];\n"
    "[CREATEOPERATION] VDINSTANCENAME: Control; DEVFUNCINSTANCENAME: Transitions;\n"
    "OPERATIONINSTANCENAME: StartDefinition; JOBID: 0;\n"
    "[DCDDEF_BEGIN] OP: StartDefinition ( 0 ; 2 ; 11 ) [INPUTPARAMETER_BEGIN] <UL> ulVDHandle;\n"
    "[INPUTPARAMETER_END] [NO_OUTPUTPARAMETER] [DCDDEF_END];\n"
    "[GDI_EXECUTE] VDINSTANCENAME: Control; DEVFUNCINSTANCENAME: Transitions; OPERATIONINSTANCENAME:\n"
    "StartDefinition; JOBID: 0; [BEGIN_SET_PARAMETER] ulVDHandle = 11; [END_SET_PARAMETER];\n"
    "[GDI_CREATEFUNCOBJ] VDINSTANCENAME: Tester; DEVFUNCINSTANCENAME: Func; JOBID: 0;\n"
    "[DCDDEF_BEGIN] FO: TestFunction ( 100 ; 200 ) [NO_PARAMETER] [DCDDEF_END] [NO_SET_PARAMETER];\n"
    "[GDI_CREATECOMMOBJ] VDINSTANCENAME: Tester; DEVFUNCINSTANCENAME: Func; COMOBJINSTANCENAME: Value;\n"
    "JOBID: 0; [DCDDEF_BEGIN] COA: value ( 100 ; 200 ; 1 ) [PARAMETER_BEGIN] <L> value; [PARAMETER_END]\n"
    "[DCDDEF_END];\n"
    "[GDI_CREATECOMMOBJ] VDINSTANCENAME: Tester; DEVFUNCINSTANCENAME: Func; COMOBJINSTANCENAME: Script;\n"
    "JOBID: 0; [DCDDEF_BEGIN] COA: script ( 100 ; 200 ; 4 ) [PARAMETER_BEGIN]\n"
    "  <ST> { <C> key[40]; <L> count; <L> actions[8]; <L> calls; } TTestScript; [PARAMETER_END]\n"
    "[DCDDEF_END];\n"
    "[CREATEOPERATION] VDINSTANCENAME: Tester; DEVFUNCINSTANCENAME: Func; OPERATIONINSTANCENAME: Run;\n"
    "JOBID: 0; [DCDDEF_BEGIN] OP: run ( 100 ; 200 ; 10 ) [NO_INPUTPARAMETER]\n"
    "[OUTPUTPARAMETER_BEGIN] <L> runs; [OUTPUTPARAMETER_END] [DCDDEF_END];\n";

// The preparation on a device of its own: the test driver's devices (shared
// by name) outlive the engine's driver objects within the process.
inline std::string Prepare(const std::string& device) {
  std::string text = kPrepareText;
  text.replace(text.find("@DEVICE@"), 8, device);
  return text;
}

inline std::string Write(const char* object, uint32_t jobId, const std::string& parameters) {
  return std::string("[GDI_WRITE] VDINSTANCENAME: Tester; DEVFUNCINSTANCENAME: Func; COMOBJINSTANCENAME: ") +
         object + "; JOBID: " + std::to_string(jobId) + "; [BEGIN_SET_PARAMETER] " + parameters +
         " [END_SET_PARAMETER];\n";
}

// The next answer of a phase of the test driver, through its script.
inline std::string Script(const char* key, int32_t action) {
  return Write("Script", 0, std::string("\n  key = \"") + key + "\";\n  count = 1; actions[0] = " +
                                std::to_string(action) + ";");
}

inline constexpr int32_t kAccepted = 1;  // the driver completes the job later

// The load with the control VD and "Tester" only: no device functions.
inline std::string PrepareConnections(const std::string& device) {
  const std::string text = Prepare(device);
  return text.substr(0, text.find("[GDI_CREATEFUNCOBJ]"));
}

}  // namespace macrotexts
