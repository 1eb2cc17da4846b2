// The TessinA high-voltage tester on its serial line: the driver and the
// HVMT virtual device identified, a second connection to the same tester
// refused by the driver with its DIT text, and a voltage measurement from
// its preparation to its end, the user pressing the tester's button.
#include <cstdio>
#include <string>

#include "DeviceWorkspace.h"
#include "SimControl.h"

namespace {

// The record of an operation's result: its output parameter, or the output
// itself.
GDIDataBaseType* Result(GDIDataBaseType* output) {
  GDIDataBaseType* result = Member(output, {"tResult"});
  return result != nullptr ? result : output;
}

// eLastError of the state record that opens every result record, or -1
// when it cannot be read.
int16_t LastError(GDIDataBaseType* output) {
  GDIDataBaseType* result = Result(output);
  GDIDataBaseType* error = Member(result, {"tDeviceState", "eLastError"});
  if (error == nullptr) error = Member(result, {"eLastError"});
  return error != nullptr && error->GDIDATAGetType() == gdidt_Enum
             ? static_cast<GDIDataEnum*>(error)->GDIDATAGetShortValue()
             : -1;
}

// An operation of the tester that must end without a device error.
bool Run(CDeviceWorkspace& workspace, CDeviceRun& run, GDIDeviceFunction* tester, const char* operation,
         GDIDataBaseType** output = nullptr) {
  GDIDataBaseType* result = nullptr;
  if (!workspace.Execute(tester, operation, &result) || result == nullptr) return false;
  const int16_t error = LastError(result);
  if (error != 0) {
    char why[64];
    std::snprintf(why, sizeof why, "the tester reports eLastError %d", error);
    run.Fail(operation, why);
    return false;
  }
  if (output != nullptr) *output = result;
  return true;
}

// The user at the tester: a request on the simulator's control socket.
bool UserDoes(CExampleSession& session, CDeviceRun& run, const char* request) {
  std::string answer;
  if (!SimControlRequest(session.controlSocket, request, answer) || answer != "ok") {
    run.Fail(request, "the tester simulator did not take it");
    return false;
  }
  return true;
}

bool MeasureVoltage(CExampleSession& session, CDeviceRun& run, CDeviceWorkspace& workspace,
                    GDIDeviceConnection* connection) {
  GDIDeviceFunction* tester = workspace.CreateFunction(connection, "Device", "tester");
  if (tester == nullptr || !workspace.StartWorking(connection) || !Run(workspace, run, tester, "connect") ||
      !Run(workspace, run, tester, "prepareVoltageMeasurement") ||
      !Run(workspace, run, tester, "startMeasurement")) {
    return false;
  }
  // The probes on 230.5 V, then the button held while the tester measures.
  run.Print("the user holds the probes on the circuit and presses the tester's button");
  if (!UserDoes(session, run, "value 230.5") || !UserDoes(session, run, "button press")) return false;
  GDIDataBaseType* pressed = nullptr;
  const bool waited = workspace.Execute(
      tester, "waitForButtonPress",
      [](GDIDataBaseType* input) {
        // The one input parameter, or the record of the parameters.
        GDIDataBaseType* timeout =
            input != nullptr && input->GDIDATAGetType() == gdidt_ULong ? input : Member(input, {"ulTimeout"});
        return timeout != nullptr && timeout->GDIDATAGetType() == gdidt_ULong &&
               static_cast<GDIDataULong*>(timeout)->GDIDATASetULongValue(10000) == 0;
      },
      &pressed);
  if (!waited || pressed == nullptr || !run.Step("waitForButtonPress", LastError(pressed))) return false;
  GDIDataBaseType* measured = nullptr;
  if (!Run(workspace, run, tester, "getVoltageMeasurementResult", &measured)) return false;
  GDIDataBaseType* value = Member(Result(measured), {"dMeasurementValue"});
  if (value == nullptr || value->GDIDATAGetType() != gdidt_Double) {
    run.Fail("getVoltageMeasurementResult", "no measured value");
    return false;
  }
  run.PrintNoted(CDeviceRun::ENote::kMeasured, "voltage %.2f V",
                 static_cast<GDIDataDouble*>(value)->GDIDATAGetDoubleValue());
  return UserDoes(session, run, "button release") && Run(workspace, run, tester, "finishCurrentMode") &&
         Run(workspace, run, tester, "disconnect");
}

}  // namespace

bool RunTessinA(CExampleSession& session, CDeviceRun& run) {
  CDeviceWorkspace workspace(session, run);
  if (!workspace.Load(run.DcdFile(), run.DriverFile())) {
    return false;
  }
  // The connecting data is the tester's serial port number.
  const uint8_t port = session.tessinaPort;
  run.Note(CDeviceRun::ENote::kIdentity, "tester on COM%u", port);
  GDIDeviceConnection* tester = workspace.Connect("HVMT", "TessinA", &port, sizeof port);
  if (tester == nullptr) {
    workspace.Close();
    return false;
  }

  // The port is the tester's: a second connection to it is refused.
  GDIDeviceConnection* second = nullptr;
  GDIERROR error{};
  const int16_t refused = workspace.TryConnect("HVMT", "TessinA again", &port, sizeof port, second, error);
  if (run.Step("connect twice to one tester", refused, &error, -1008)) {
    char what[64];
    std::snprintf(what, sizeof what, "a second connection to COM%u", port);
    workspace.PrintRefusal(what, refused, error);
  }

  MeasureVoltage(session, run, workspace, tester);
  return workspace.Close() && !run.Failed();
}
