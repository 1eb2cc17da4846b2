// Device functions, communication objects and operations on the fake
// driver with the hold flag clear: names and lookups, synchronous and
// asynchronous reads, writes and executes, deletion under a held lock and
// the teardown order, accepts and information reports pushed by the driver,
// and "ClearAllObject".
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "COErr.h"
#include "DriverProtocolFile.h"
#include "EngineGlobals.h"
#include "EngineTestPoint.h"
#include "FakeDriverControl.h"
#include "GDIData.h"
#include "GDIDevFuncMember.h"
#include "GDIDeviceFunction.h"
#include "GDIDriver.h"
#include "GDIEngine.h"
#include "GuardFaults.h"
#include "OrderThread.h"
#include "OutputCapture.h"
#include "PABinding.h"
#include "PaTestControl.h"
#include "RecordingEngineCallback.h"
#include "TestFiles.h"
#include "VDConnection.h"

namespace {

std::string Text(const STRING& text) {
  return text.AsCharPtr() != nullptr ? text.AsCharPtr() : "";
}

std::string Fixture(const char* name) {
  return std::string(DCD_FIXTURES) + "/" + name;
}

int32_t LongAt(GDIDATA* data) {
  int32_t value = 0;
  std::memcpy(&value, data->GetDataPtr(), sizeof value);
  return value;
}

void SetLong(GDIDATA* data, int32_t value) {
  std::memcpy(data->GetDataPtr(), &value, sizeof value);
}

// The first element of a sequence of longs in a block {capacity, length,
// buffer}; -1 without one.
int32_t FirstSample(const uint8_t* block) {
  if (block == nullptr) return -1;
  int32_t* buffer = nullptr;
  std::memcpy(&buffer, block + 8, sizeof buffer);
  return buffer != nullptr ? buffer[0] : -1;
}

// An owner that notes what the value objects of accepts and reports showed
// while it had them, what a read completion found in the read data, and
// that faults on purpose in an accept when asked.
class CValueOwner : public CRecordingEngineCallback {
 public:
  int16_t GDIECB_Accept(GDICOMOBJECT* o, GDIDATA* d) override {
    if (m_faultInAccept) guardfaults::WriteNull();
    Note(d);
    return CRecordingEngineCallback::GDIECB_Accept(o, d);
  }
  int16_t GDIECB_InformationReport(GDICOMOBJECT* o, GDIDATA* d) override {
    Note(d);
    return CRecordingEngineCallback::GDIECB_InformationReport(o, d);
  }
  int16_t GDIECB_CompleteCO(GDICOMOBJECT* o, GDIERROR* e) override {
    {
      std::lock_guard<std::mutex> lock(m_valuesLock);
      m_readAtCompletion = o->GetReadDataObj() != nullptr ? LongAt(o->GetReadDataObj()) : -1;
    }
    return CRecordingEngineCallback::GDIECB_CompleteCO(o, e);
  }

  struct TSeen {
    GDIDATA* value;
    int32_t first;
  };
  std::vector<TSeen> Seen() {
    std::lock_guard<std::mutex> lock(m_valuesLock);
    return m_seen;
  }
  int32_t ReadAtCompletion() {
    std::lock_guard<std::mutex> lock(m_valuesLock);
    return m_readAtCompletion;
  }
  bool m_faultInAccept = false;

 private:
  void Note(GDIDATA* d) {
    std::lock_guard<std::mutex> lock(m_valuesLock);
    m_seen.push_back(TSeen{d, d != nullptr ? FirstSample(d->GetBoundDataPtr()) : -1});
  }
  std::mutex m_valuesLock;
  std::vector<TSeen> m_seen;
  int32_t m_readAtCompletion = -1;
};

class DeviceFunctionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_library = dlopen(FAKE_DRIVER, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(m_library, nullptr);
    m_fake = reinterpret_cast<PFN_GdiFakeDriver_Control>(dlsym(m_library, "GdiFakeDriver_Control"))();
    m_fake->reset();
  }

  void TearDown() override {
    for (GDIDRIVER* driver : m_drivers) {
      m_engine.DeleteGDIDriver(driver);
    }
    m_fake->reset();
    dlclose(m_library);
  }

  GDIDRIVER* Load(const char* dcd = "fakedriver44.dcd", uint32_t timeoutMs = 30000) {
    GDIDRIVER* driver = m_engine.CreateGDIDriver(STRING(FAKE_DRIVER), true);
    if (driver == nullptr) return nullptr;
    m_drivers.push_back(driver);
    driver->SetDriverAlignment(4);
    GDIERROR error{};
    if (driver->OpenDriver(STRING(Fixture(dcd).c_str()), STRING(FAKE_DRIVER), STRING("en_US"), &m_owner,
                           timeoutMs, 0, &error) != 0) {
      return nullptr;
    }
    return driver;
  }

  VDCONNECTION* Open(GDIDRIVER* driver, const char* instanceName) {
    GDIINSTANCE* connection = nullptr;
    GDIERROR error{};
    driver->OpenVDConnection(100, STRING(instanceName), 0, connection, &error, nullptr);
    return static_cast<VDCONNECTION*>(connection);
  }

  GDIDEVICEFUNCTION* Function(VDCONNECTION* connection, const char* interfaceName, const char* instanceName,
                              int16_t* code = nullptr) {
    GDIDEVICEFUNCTION* function = nullptr;
    GDIERROR error{};
    const int16_t made = connection->CreateGDIDeviceFunction(STRING(interfaceName), STRING(instanceName), 0,
                                                             function, nullptr, &error);
    if (code != nullptr) *code = made;
    return function;
  }

  GDICOMOBJECT* ComObject(GDIDEVICEFUNCTION* function, const char* name, const char* instanceName,
                          int16_t* code = nullptr) {
    GDICOMOBJECT* comObject = nullptr;
    GDIDATA* writeData = nullptr;
    GDIDATA* readData = nullptr;
    GDIERROR error{};
    const int16_t made = function->CreateGDIComObj(STRING(name), STRING(instanceName), 0, comObject, writeData,
                                                   readData, &error);
    if (code != nullptr) *code = made;
    return comObject;
  }

  GDIOPERATION* Operation(GDIDEVICEFUNCTION* function, const char* name, const char* instanceName,
                          int16_t* code = nullptr) {
    GDIOPERATION* operation = nullptr;
    GDIDATA* input = nullptr;
    GDIDATA* output = nullptr;
    const int16_t made = function->InitGDIOperation(STRING(name), STRING(instanceName), operation, input, output);
    if (code != nullptr) *code = made;
    return operation;
  }

  // A function reference on the connection naming the interface id and
  // the function-object handle; null when it cannot be made.
  static GDIDATA* Reference(GDIDRIVER* driver, VDCONNECTION* connection, uint32_t interfaceId,
                            uint32_t handle) {
    GDIDATA* reference = nullptr;
    if (driver->CreateDataTypeFuncObjRef(STRING(""), STRING("ref"), reference) != 0) return nullptr;
    reference->SetVDConnection(connection);
    const uint32_t words[2] = {interfaceId, handle};
    std::memcpy(reference->GetDataPtr(), words, sizeof words);
    return reference;
  }

  // The device function a reference names, let go of at once (the
  // resolution holds it for its caller); null when it answers other than
  // 0, the answer then in code.
  static GDIDEVICEFUNCTION* Resolve(GDIDATA* reference, int16_t* code = nullptr) {
    THeld<GDIDEVICEFUNCTION> held;
    const int16_t answer = reference->GetDevFuncReference(held);
    if (code != nullptr) *code = answer;
    return answer == 0 ? held.get() : nullptr;
  }

  // The "ClearAllObject" operation of the driver's control virtual device
  // (made here, with its transition function); its input takes the VD
  // handle of the connection it clears. Null when it cannot be made.
  GDIOPERATION* ClearAllObject(GDIDRIVER* driver, GDIDATA*& input) {
    input = nullptr;
    GDIINSTANCE* control = nullptr;
    GDIERROR error{};
    if (driver->CreateCtrlVD(0, &error, control) != 0) return nullptr;
    GDIDEVICEFUNCTION* transitions =
        Function(static_cast<VDCONNECTION*>(control), "TransitionFct", "transitions");
    GDIOPERATION* clear = nullptr;
    GDIDATA* output = nullptr;
    if (transitions == nullptr ||
        transitions->InitGDIOperation(STRING("ClearAllObject"), STRING("clear"), clear, input, output) != 0) {
      return nullptr;
    }
    return input != nullptr ? clear : nullptr;
  }

  std::string CallLog() {
    char buffer[2048] = {};
    m_fake->callLog(buffer, sizeof buffer);
    return buffer;
  }

  void* m_library = nullptr;
  const FAKE_DRIVER_CONTROL* m_fake = nullptr;
  GDIENGINE m_engine;
  CValueOwner m_owner;
  std::vector<GDIDRIVER*> m_drivers;
};

TEST_F(DeviceFunctionTest, NamesAndLookupsFollowTheirRules) {
  GDIDRIVER* driver = Load();
  ASSERT_NE(driver, nullptr);
  VDCONNECTION* connection = Open(driver, "names");
  ASSERT_NE(connection, nullptr);
  int16_t code = 0;
  GDIDEVICEFUNCTION* function = Function(connection, "TestFunction", "fn", &code);
  ASSERT_EQ(code, 0);
  ASSERT_NE(function, nullptr);
  EXPECT_EQ(function->GetId(), 200u);
  EXPECT_EQ(function->GetFOHandle(), 1u);

  struct {
    const char* what;
    int16_t expected;
    std::function<int16_t()> run;
  } cases[] = {
      {"device function with a used instance name", COERR_CREATEDEVFUNC,
       [&] {
         int16_t c = 0;
         EXPECT_EQ(Function(connection, "TestFunction", "fn", &c), nullptr);
         return c;
       }},
      {"operation named as a com object", COERR_INITIALIZEDEVFUNCMEMBER,
       [&] {
         int16_t c = 0;
         EXPECT_NE(ComObject(function, "value", "shared"), nullptr);
         EXPECT_EQ(Operation(function, "run", "shared", &c), nullptr);
         return c;
       }},
      {"com object named as an operation", COERR_INITIALIZEDEVFUNCMEMBER,
       [&] {
         int16_t c = 0;
         EXPECT_NE(Operation(function, "run", "runner"), nullptr);
         EXPECT_EQ(ComObject(function, "gain", "runner", &c), nullptr);
         return c;
       }},
      {"unknown attribute", COERR_COMOBJNOTFOUND,
       [&] {
         int16_t c = 0;
         EXPECT_EQ(ComObject(function, "nosuch", "x", &c), nullptr);
         return c;
       }},
      {"unknown operation", COERR_OPERATIONNOTFOUND,
       [&] {
         int16_t c = 0;
         EXPECT_EQ(Operation(function, "nosuch", "y", &c), nullptr);
         return c;
       }},
      {"unknown interface", COERR_DEVFUNCNOTFOUND,
       [&] {
         int16_t c = 0;
         EXPECT_EQ(Function(connection, "NoSuchFunction", "z", &c), nullptr);
         return c;
       }},
  };
  for (auto& c : cases) {
    EXPECT_EQ(c.run(), c.expected) << c.what;
  }
  EXPECT_EQ(connection->DeviceFunctionCount(), 1u) << "failed creations leave nothing behind";
  EXPECT_EQ(function->ComObjectCount(), 1u);
  EXPECT_EQ(function->OperationCount(), 1u);

  // Empty and blank names never count as used.
  for (const char* blank : {"", "   "}) {
    EXPECT_FALSE(connection->IsDevFuncNameUsed(STRING(blank)));
    EXPECT_FALSE(function->IsMemberNameUsed(STRING(blank)));
    EXPECT_NE(Function(connection, "TestDynamic", blank), nullptr) << "'" << blank << "'";
    EXPECT_NE(ComObject(function, "value", blank), nullptr) << "'" << blank << "'";
  }
  EXPECT_EQ(connection->DeviceFunctionCount(), 3u);

  // An unknown function-object handle in a function reference makes a
  // dynamic device function; the same handle finds it again.
  VDCONNECTION* fresh = Open(driver, "references");
  ASSERT_NE(fresh, nullptr);
  GDIDATA* reference = Reference(driver, fresh, 201, 77);
  ASSERT_NE(reference, nullptr);
  GDIDEVICEFUNCTION* const dynamic = Resolve(reference);
  ASSERT_NE(dynamic, nullptr);
  EXPECT_EQ(Text(dynamic->GetInstanceName()), "TestDynamic_DYN_FO_0");
  EXPECT_EQ(dynamic->IsDynFO(), 1);
  EXPECT_EQ(dynamic->GetFOHandle(), 77u);
  EXPECT_EQ(Resolve(reference), dynamic);
  // Written back: the interface id and the handle of a function of the
  // reference's connection; one of another connection is refused and
  // leaves the words as they were.
  ASSERT_EQ(reference->SetDevFuncReference(nullptr), 0);
  ASSERT_EQ(reference->SetDevFuncReference(dynamic), 0);
  uint32_t written[2] = {};
  std::memcpy(written, reference->GetDataPtr(), sizeof written);
  EXPECT_EQ(written[0], 201u);
  EXPECT_EQ(written[1], 77u);
  EXPECT_EQ(reference->SetDevFuncReference(function), COERR_DEVFUNCNOTFOUND);
  std::memcpy(written, reference->GetDataPtr(), sizeof written);
  EXPECT_EQ(written[0], 201u);
  EXPECT_EQ(written[1], 77u);
  delete reference;
}

// The resolution of an unknown handle makes its dynamic device function
// and registers it in one step with a second look at the handle: stopped
// between the two (the test point), it meets what another thread did
// meanwhile, and hands out only a registered function, the one of the
// handle. A second resolution of the handle that ran whole registered the
// only function. The connection's destructor waits for the resolution,
// which holds the connection, before it closes the connection to new
// functions: the made function is registered and handed out, and goes with
// the connection.
TEST_F(DeviceFunctionTest, AnUnknownHandleGetsOneRegisteredFunction) {
  GDIDRIVER* driver = Load();
  ASSERT_NE(driver, nullptr);
  struct TStop {
    std::mutex lock;
    std::condition_variable changed;
    std::function<void()> meanwhile;
    const void* awaitedConnection = nullptr;  // its destructor waits for the holds
    GDIDEVICEFUNCTION* made = nullptr;
    bool stopped = false;
    bool awaited = false;
    static void Hook(int32_t point, void* object, void* context) {
      auto* self = static_cast<TStop*>(context);
      std::unique_lock<std::mutex> guard(self->lock);
      if (point == eTestPointConnectionAwaitsLookups && object == self->awaitedConnection) {
        self->awaited = true;
        self->changed.notify_all();
      }
      if (point != eTestPointDynamicFunctionMade || self->stopped) return;
      self->stopped = true;
      self->made = static_cast<GDIDEVICEFUNCTION*>(object);
      guard.unlock();
      self->meanwhile();
    }
  };
  struct TExpected {
    int16_t answer;
    GDIDEVICEFUNCTION* function;
    bool connectionGoes;
  };
  const struct {
    const char* what;
    // Runs while the resolution is stopped; what the resolution answers.
    std::function<TExpected(VDCONNECTION*, GDIDATA* reference, TStop&, std::future<void>& after)> meanwhile;
  } cases[] = {
      {"a second resolution of the handle",
       [](VDCONNECTION*, GDIDATA* reference, TStop&, std::future<void>&) {
         auto second = std::async(std::launch::async, [reference] { return Resolve(reference); });
         return TExpected{0, second.get(), false};
       }},
      {"the connection's destructor",
       [](VDCONNECTION* connection, GDIDATA*, TStop& stop, std::future<void>& after) {
         {
           std::lock_guard<std::mutex> guard(stop.lock);
           stop.awaitedConnection = connection;
         }
         after = std::async(std::launch::async, [connection] { delete connection; });
         std::unique_lock<std::mutex> guard(stop.lock);
         EXPECT_TRUE(stop.changed.wait_for(guard, std::chrono::seconds(60), [&] { return stop.awaited; }))
             << "the destructor did not wait for the resolution's hold";
         return TExpected{0, stop.made, true};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VDCONNECTION* connection = Open(driver, "references");
    ASSERT_NE(connection, nullptr);
    GDIDATA* reference = Reference(driver, connection, 201, 78);
    ASSERT_NE(reference, nullptr);
    TStop stop;
    TExpected expected{};
    std::future<void> after;
    stop.meanwhile = [&] { expected = c.meanwhile(connection, reference, stop, after); };
    SetEngineTestHook(&TStop::Hook, &stop);
    int16_t answer = 0;
    GDIDEVICEFUNCTION* const resolved = Resolve(reference, &answer);
    if (after.valid()) after.get();
    SetEngineTestHook(nullptr, nullptr);
    ASSERT_TRUE(stop.stopped) << "the resolution made no function";
    EXPECT_EQ(answer, expected.answer);
    EXPECT_EQ(resolved, expected.function);
    delete reference;
    if (expected.connectionGoes) continue;
    EXPECT_EQ(connection->DeviceFunctionCount(), 1u) << "two functions of one handle";
    GDIERROR error{};
    EXPECT_EQ(connection->CloseVDConnection(0, &error), 0);
  }
}

// A dynamic function is numbered by the count of its connection's
// functions. After a deletion that number may name a function still there,
// or the application may have given a function such a name itself: the
// next number no function has is taken (also when the name is taken while
// the function is made), so that no two functions of the connection share
// an instance name.
TEST_F(DeviceFunctionTest, ADynamicFunctionTakesANameNoOtherFunctionHas) {
  GDIDRIVER* driver = Load();
  ASSERT_NE(driver, nullptr);
  VDCONNECTION* connection = Open(driver, "references");
  ASSERT_NE(connection, nullptr);
  GDIDEVICEFUNCTION* first = Function(connection, "TestDynamic", "first");
  ASSERT_NE(first, nullptr);
  std::vector<GDIDATA*> references;
  auto dynamicName = [&](uint32_t handle) {
    references.push_back(Reference(driver, connection, 201, handle));
    GDIDEVICEFUNCTION* dynamic = references.back() != nullptr ? Resolve(references.back()) : nullptr;
    return dynamic != nullptr ? Text(dynamic->GetInstanceName()) : std::string("(none)");
  };
  EXPECT_EQ(dynamicName(77), "TestDynamic_DYN_FO_1");
  GDIERROR error{};
  ASSERT_EQ(connection->DeleteGDIDeviceFunction(first, 0, &error), 0);
  EXPECT_EQ(dynamicName(78), "TestDynamic_DYN_FO_2") << "one count, two functions";
  ASSERT_NE(Function(connection, "TestDynamic", "TestDynamic_DYN_FO_3"), nullptr);
  EXPECT_EQ(dynamicName(79), "TestDynamic_DYN_FO_4") << "the application's own name";
  // The application takes the name while the function is being made: it
  // is made again with the next free one.
  struct TMeanwhile {
    std::function<void()> run;
    bool ran = false;
    static void Hook(int32_t point, void*, void* context) {
      auto* self = static_cast<TMeanwhile*>(context);
      if (point != eTestPointDynamicFunctionMade || self->ran) return;
      self->ran = true;
      self->run();
    }
  } meanwhile;
  GDIDEVICEFUNCTION* taker = nullptr;
  meanwhile.run = [&] {
    taker = std::async(std::launch::async, [&] {
              return Function(connection, "TestDynamic", "TestDynamic_DYN_FO_5");
            }).get();
  };
  SetEngineTestHook(&TMeanwhile::Hook, &meanwhile);
  EXPECT_EQ(dynamicName(80), "TestDynamic_DYN_FO_6");
  SetEngineTestHook(nullptr, nullptr);
  EXPECT_TRUE(meanwhile.ran);
  EXPECT_NE(taker, nullptr);
  for (GDIDATA* reference : references) delete reference;
  EXPECT_EQ(connection->DeviceFunctionCount(), 6u);
  EXPECT_EQ(connection->CloseVDConnection(0, &error), 0);
}

// A value of the application's own names the connection it was made for
// and may outlive it (an element's copy takes the connection over): a
// reference in it resolved once the connection has gone answers -1021 and
// reads nothing of what went.
TEST_F(DeviceFunctionTest, AReferenceResolvedAfterItsConnectionWentAnswersInvalid) {
  GDIDRIVER* driver = Load();
  ASSERT_NE(driver, nullptr);
  VDCONNECTION* connection = Open(driver, "references");
  ASSERT_NE(connection, nullptr);
  GDIDATA* reference = Reference(driver, connection, 201, 77);
  ASSERT_NE(reference, nullptr);
  ASSERT_NE(Resolve(reference), nullptr);
  delete connection;
  int16_t answer = 0;
  EXPECT_EQ(Resolve(reference, &answer), nullptr);
  EXPECT_EQ(answer, COERR_INVALIDOBJECT);
  delete reference;
}

TEST_F(DeviceFunctionTest, UnknownAttributeIsNamedInTheApiProtocol) {
  // The API protocol is the engine's other channel; its exit entry names
  // the code.
  GDIDRIVER* driver = Load();
  ASSERT_NE(driver, nullptr);
  VDCONNECTION* connection = Open(driver, "api");
  ASSERT_NE(connection, nullptr);
  GDIDEVICEFUNCTION* function = Function(connection, "TestFunction", "fn");
  ASSERT_NE(function, nullptr);
  gditest::CTempDir folder;
  const std::string file = folder.File("api.log");
  g_APIProtocol.Open(file.c_str());
  int16_t code = 0;
  EXPECT_EQ(ComObject(function, "nosuch", "missing", &code), nullptr);
  EXPECT_EQ(code, COERR_COMOBJNOTFOUND);
  const std::string content = gditest::ReadFile(file);
  EXPECT_NE(content.find("COERR_COMOBJNOTFOUND"), std::string::npos) << content;
  EXPECT_NE(content.find("CO: missing"), std::string::npos) << content;
}

TEST_F(DeviceFunctionTest, ReadsWritesAndExecutesSynchronouslyAndAsynchronously) {
  GDIDRIVER* driver = Load();
  ASSERT_NE(driver, nullptr);
  VDCONNECTION* connection = Open(driver, "calls");
  ASSERT_NE(connection, nullptr);
  GDIDEVICEFUNCTION* function = Function(connection, "TestFunction", "fn");
  ASSERT_NE(function, nullptr);
  GDICOMOBJECT* value = nullptr;
  GDIDATA* writeData = nullptr;
  GDIDATA* readData = nullptr;
  GDIERROR error{};
  ASSERT_EQ(function->CreateGDIComObj(STRING("value"), STRING("v"), 0, value, writeData, readData, &error), 0);
  ASSERT_NE(writeData, nullptr);
  ASSERT_NE(readData, nullptr);
  EXPECT_NE(writeData, readData);
  EXPECT_EQ(value->GetWriteDataObj(), writeData);
  EXPECT_EQ(value->GetKind(), eKindAttribute);
  EXPECT_EQ(value->GetDevFuncMemberId(), 1u);
  EXPECT_NE(value->GetGlobObjId(), 0u);
  GDICOMOBJECT* registered = nullptr;
  EXPECT_EQ(ComObjectMap().Find(value->GetGlobObjId(), registered), 0);
  EXPECT_EQ(registered, value);

  // Synchronous: the read data shows what the driver wrote.
  SetLong(writeData, 11);
  EXPECT_EQ(value->Write(0, &error), 0);
  m_fake->setReadValue(21);
  EXPECT_EQ(value->Read(0, &error), 0);
  EXPECT_EQ(LongAt(readData), 21);

  // Asynchronous: unchanged until the completion, refreshed before the
  // owner hears of it.
  m_fake->setResult(1, 0, 0, 0, nullptr);
  m_fake->setReadValue(22);
  EXPECT_EQ(value->Read(1, &error), COERR_ASYNC_OK);
  EXPECT_EQ(LongAt(readData), 21);
  EXPECT_EQ(m_fake->completeLater(m_fake->lastJob(), 0), 0);
  ASSERT_TRUE(m_owner.WaitForCalls(1));
  EXPECT_EQ(m_owner.Calls()[0].slot, "CompleteCO");
  EXPECT_EQ(m_owner.Calls()[0].object, value);
  EXPECT_EQ(m_owner.ReadAtCompletion(), 22);

  EXPECT_EQ(value->Write(1, &error), COERR_ASYNC_OK);
  EXPECT_EQ(m_fake->completeLater(m_fake->lastJob(), 0), 0);
  ASSERT_TRUE(m_owner.WaitForCalls(2));
  EXPECT_EQ(m_owner.Calls()[1].slot, "CompleteCO");

  // Operations: "run" has only an output struct, "startCycle" only an input.
  m_fake->setResult(0, 0, 0, 0, nullptr);
  GDIOPERATION* run = nullptr;
  GDIDATA* input = nullptr;
  GDIDATA* output = nullptr;
  ASSERT_EQ(function->InitGDIOperation(STRING("run"), STRING("r"), run, input, output), 0);
  EXPECT_EQ(input, nullptr);
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(run->GetDevFuncMemberId(), 10u);
  GDIOPERATION* cycle = nullptr;
  ASSERT_EQ(function->InitGDIOperation(STRING("startCycle"), STRING("c"), cycle, input, output), 0);
  EXPECT_NE(input, nullptr);
  EXPECT_EQ(output, nullptr);
  EXPECT_EQ(run->Execute(0, &error), 0);
  EXPECT_EQ(cycle->Execute(0, &error), 0);
  m_fake->setResult(1, 0, 0, 0, nullptr);
  EXPECT_EQ(run->Execute(1, &error), COERR_ASYNC_OK);
  EXPECT_EQ(m_fake->completeLater(m_fake->lastJob(), 0), 0);
  ASSERT_TRUE(m_owner.WaitForCalls(3));
  EXPECT_EQ(m_owner.Calls()[2].slot, "CompleteOP");
  EXPECT_EQ(m_owner.Calls()[2].object, run);
  EXPECT_EQ(m_fake->callCount("GDI_Execute"), 3u);

  // A driver error reaches the caller's record.
  m_fake->setResult(-1, 4, 20, 0, nullptr);
  gditest::COutputCapture printed(STDOUT_FILENO);
  EXPECT_EQ(value->Write(0, &error), COCODE_DRIVER_ERROR);
  printed.Finish();
  EXPECT_EQ(error.iQual, 4);

  // Asynchronous creation and deletion of a com object.
  m_fake->setResult(1, 0, 0, 0, nullptr);
  GDICOMOBJECT* late = nullptr;
  ASSERT_EQ(function->CreateGDIComObj(STRING("gain"), STRING("g"), 1, late, writeData, readData, &error),
            COERR_ASYNC_OK);
  EXPECT_EQ(late->GetKind(), eKindParameter);
  EXPECT_EQ(function->ComObjectCount(), 1u) << "entered at the completion";
  EXPECT_EQ(m_fake->completeLater(m_fake->lastJob(), 0), 0);
  ASSERT_TRUE(m_owner.WaitForCalls(4));
  EXPECT_EQ(m_owner.Calls()[3].slot, "CreateCO");
  EXPECT_EQ(function->ComObjectCount(), 2u);
  EXPECT_EQ(function->DeleteGDIComObj(1, late, &error), COERR_ASYNC_OK);
  EXPECT_EQ(m_fake->completeLater(m_fake->lastJob(), 0), 0);
  ASSERT_TRUE(m_owner.WaitForCalls(5));
  EXPECT_EQ(m_owner.Calls()[4].slot, "DeleteCO");
  EXPECT_EQ(function->ComObjectCount(), 1u);
  m_fake->setResult(0, 0, 0, 0, nullptr);
  EXPECT_EQ(function->DeleteGDIComObj(0, value, &error), 0);
  EXPECT_EQ(function->ComObjectCount(), 0u);
  EXPECT_EQ(function->DeleteGDIComObj(0, value, &error), COERR_COMOBJNOTFOUND);
}

TEST_F(DeviceFunctionTest, ComObjectByIdReadsIntoTheObjectItWritesFrom) {
  GDIDRIVER* driver = Load();
  ASSERT_NE(driver, nullptr);
  VDCONNECTION* connection = Open(driver, "byid");
  ASSERT_NE(connection, nullptr);
  GDIDEVICEFUNCTION* function = Function(connection, "FakeFunction", "fn");
  ASSERT_NE(function, nullptr);
  const uint32_t blocks = pa_testLiveBlocks();
  GDIDATA* data = nullptr;
  ASSERT_EQ(driver->CreateDataTypeLong(STRING(""), STRING(""), data), 0);
  GDICOMOBJECT* level = nullptr;
  GDIERROR error{};
  ASSERT_EQ(
      function->CreateGDIComObjById(2, eKindAttribute, STRING("level"), STRING("lvl"), 0, level, data, 0, &error), 0);
  EXPECT_EQ(level->GetWriteDataObj(), data);
  EXPECT_EQ(Text(data->GetInstanceName()), "level") << "a blank instance name becomes the com object's name";
  ASSERT_NE(level, nullptr);
  ASSERT_NE(level->GetWriteDataObj(), nullptr);
  EXPECT_EQ(level->GetWriteDataObj(), level->GetReadDataObj());
  EXPECT_NE(level->GetDCDParserObj(), nullptr) << "the declaration is attached afterwards";
  m_fake->setReadValue(42);
  EXPECT_EQ(level->Read(0, &error), 0);
  EXPECT_EQ(LongAt(level->GetWriteDataObj()), 42);
  EXPECT_EQ(function->DeleteGDIComObj(0, level, &error), 0);
  EXPECT_EQ(pa_testLiveBlocks(), blocks) << "the one data object is freed once, with its block";
}

TEST_F(DeviceFunctionTest, DeletionWhileLockedAndTheTeardownOrder) {
  GDIDRIVER* driver = Load();
  ASSERT_NE(driver, nullptr);
  VDCONNECTION* connection = Open(driver, "teardown");
  ASSERT_NE(connection, nullptr);
  GDIDEVICEFUNCTION* function = Function(connection, "TestFunction", "fn");
  ASSERT_NE(function, nullptr);
  ASSERT_NE(ComObject(function, "value", "a"), nullptr);
  ASSERT_NE(ComObject(function, "gain", "b"), nullptr);
  ASSERT_NE(Operation(function, "run", "r"), nullptr);

  for (bool exclusive : {false, true}) {
    std::mutex lock;
    std::condition_variable changed;
    bool held = false;
    bool release = false;
    std::thread holder([&] {
      if (exclusive) {
        function->LockExclusive(true);
      } else {
        function->LockNonExclusive(true);
      }
      std::unique_lock<std::mutex> guard(lock);
      held = true;
      changed.notify_all();
      changed.wait(guard, [&] { return release; });
      guard.unlock();
      if (exclusive) {
        function->UnLockExclusive();
      } else {
        function->UnLockNonExclusive();
      }
    });
    {
      std::unique_lock<std::mutex> guard(lock);
      changed.wait(guard, [&] { return held; });
    }
    GDIERROR error{};
    EXPECT_EQ(function->DeleteGDIDeviceFunction(0, &error), COERR_OBJECTLOCKED) << exclusive;
    {
      std::lock_guard<std::mutex> guard(lock);
      release = true;
    }
    changed.notify_all();
    holder.join();
  }
  EXPECT_EQ(connection->DeviceFunctionCount(), 1u);
  EXPECT_EQ(m_fake->callCount("GDI_DeleteFuncObject"), 0u);

  // Destroyed with live members: the com objects go first, then the
  // operations, then the function object on the driver.
  m_fake->reset();
  const uint32_t operations = function->OperationCount();
  EXPECT_EQ(operations, 1u);
  delete function;
  EXPECT_EQ(CallLog(), "GDI_DeleteCommObject;GDI_DeleteCommObject;GDI_DeleteFuncObject;");
  EXPECT_EQ(connection->DeviceFunctionCount(), 0u);

  // A deletion through the connection: gone at once.
  GDIDEVICEFUNCTION* second = Function(connection, "TestDynamic", "second");
  ASSERT_NE(second, nullptr);
  GDIERROR error{};
  EXPECT_EQ(connection->DeleteGDIDeviceFunction(second, 0, &error), 0);
  EXPECT_EQ(connection->DeviceFunctionCount(), 0u);
  EXPECT_EQ(connection->DeleteGDIDeviceFunction(second, 0, &error), COERR_DEVFUNCNOTFOUND);
}

TEST_F(DeviceFunctionTest, AcceptsAreFoundBySearchThenFromTheCache) {
  GDIDRIVER* driver = Load();
  ASSERT_NE(driver, nullptr);
  VDCONNECTION* connection = Open(driver, "accepts");
  ASSERT_NE(connection, nullptr);
  GDIDEVICEFUNCTION* function = Function(connection, "FakeFunction", "fn");
  ASSERT_NE(function, nullptr);
  GDICOMOBJECT* samples = ComObject(function, "samples", "s");
  ASSERT_NE(samples, nullptr);
  const uint32_t id = samples->GetGlobObjId();
  GDICOMOBJECT* cached = nullptr;
  EXPECT_NE(AcceptHandleCache().Find(id, cached), 0);

  bool released = true;
  EXPECT_EQ(m_fake->push(false, id, 5, 3, &released), 0);
  EXPECT_FALSE(released);
  ASSERT_EQ(AcceptHandleCache().Find(id, cached), 0) << "the search entered it into the cache";
  EXPECT_EQ(cached, samples);
  GDIDATA* accepted = samples->GetAcceptDataObj();
  ASSERT_NE(accepted, nullptr) << "the first accept makes the accept data";
  EXPECT_EQ(m_fake->push(false, id, 9, 2, &released), 0);
  EXPECT_EQ(samples->GetAcceptDataObj(), accepted) << "later accepts re-point it";
  const auto seen = m_owner.Seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].value, accepted);
  EXPECT_EQ(seen[1].value, accepted);
  EXPECT_EQ(seen[0].first, 5);
  EXPECT_EQ(seen[1].first, 9);

  // A locked object answers -1033 at once.
  ASSERT_TRUE(samples->LockExclusive(true));
  EXPECT_EQ(m_fake->push(false, id, 1, 1, &released), COERR_OBJECTLOCKED);
  EXPECT_EQ(m_fake->push(true, id, 1, 1, &released), COERR_OBJECTLOCKED);
  samples->UnLockExclusive();

  // An unknown id: no driver knows it.
  EXPECT_EQ(m_fake->push(false, id + 100000, 1, 1, &released), COCODE_NO_OBJECT);

  // An access violation in the owner's accept: -2000 and one report.
  m_owner.m_faultInAccept = true;
  EXPECT_EQ(m_fake->push(false, id, 1, 1, &released), COCODE_EXCEPTION_FIRST);
  m_owner.m_faultInAccept = false;
  ASSERT_TRUE(m_owner.WaitForCalls(3));
  const auto calls = m_owner.Calls();
  size_t exceptions = 0;
  for (const auto& call : calls) {
    if (call.slot == "Exception") {
      ++exceptions;
      EXPECT_EQ(call.object, samples);
      EXPECT_EQ(call.code, COCODE_EXCEPTION_FIRST);
    }
  }
  EXPECT_EQ(exceptions, 1u);

  // Once the object is gone neither the cache nor the map has it.
  GDIERROR error{};
  EXPECT_EQ(function->DeleteGDIComObj(0, samples, &error), 0);
  EXPECT_NE(AcceptHandleCache().Find(id, cached), 0);
  EXPECT_NE(ComObjectMap().Find(id, cached), 0);
}

TEST_F(DeviceFunctionTest, InformationReportsAreDetachedAfterTheOwnerReturns) {
  struct {
    const char* dcd;
    bool released;
  } cases[] = {{"fakedriver44.dcd", false}, {"fakedriver42.dcd", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dcd);
    GDIDRIVER* driver = Load(c.dcd);
    ASSERT_NE(driver, nullptr);
    VDCONNECTION* connection = Open(driver, "reports");
    ASSERT_NE(connection, nullptr);
    GDIDEVICEFUNCTION* function = Function(connection, "FakeFunction", "fn");
    ASSERT_NE(function, nullptr);
    GDICOMOBJECT* samples = ComObject(function, "samples", "s");
    ASSERT_NE(samples, nullptr);
    const size_t before = m_owner.Seen().size();
    bool released = !c.released;
    EXPECT_EQ(m_fake->push(true, samples->GetGlobObjId(), 7, 4, &released), 0);
    EXPECT_EQ(released, c.released) << "a GDI 4.2 driver's sequence buffers are released by the coordinator";
    const auto seen = m_owner.Seen();
    ASSERT_EQ(seen.size(), before + 1);
    EXPECT_EQ(seen.back().value, samples->GetIRDataObj());
    EXPECT_EQ(seen.back().first, 7) << "the owner saw the driver's values";
    ASSERT_NE(samples->GetIRDataObj(), nullptr);
    EXPECT_EQ(samples->GetIRDataObj()->GetBoundDataPtr(), nullptr) << "detached after the owner returned";
    m_engine.DeleteGDIDriver(driver);
    m_drivers.clear();
    m_fake->reset();
  }

  // An id no object carries.
  gditest::COutputCapture output(STDOUT_FILENO);
  bool released = false;
  EXPECT_EQ(m_fake->push(true, 0x7FFFFFF0u, 1, 1, &released), COCODE_NO_OBJECT);
  const std::string printed = output.Finish();
  EXPECT_NE(printed.find("# GDIDRIVER::InformationReport <ComObject (2147483632)> not found\n"), std::string::npos)
      << printed;
}

TEST_F(DeviceFunctionTest, ClearAllObjectDeletesTheDeviceFunctionsOfTheAddressedConnection) {
  GDIDRIVER* driver = Load();
  ASSERT_NE(driver, nullptr);
  GDIDATA* input = nullptr;
  GDIOPERATION* clear = ClearAllObject(driver, input);
  ASSERT_NE(clear, nullptr);
  EXPECT_EQ(clear->GetDevFuncMemberId(), 17u);
  GDIERROR error{};

  VDCONNECTION* target = Open(driver, "target");
  VDCONNECTION* other = Open(driver, "other");
  ASSERT_NE(target, nullptr);
  ASSERT_NE(other, nullptr);
  ASSERT_NE(target->GetVDHandle(), other->GetVDHandle());
  auto fill = [&] {
    for (const char* name : {"a", "b"}) {
      ASSERT_NE(Function(target, "TestFunction", name), nullptr);
    }
  };
  fill();
  ASSERT_NE(Function(other, "TestFunction", "kept"), nullptr);
  SetLong(input, static_cast<int32_t>(target->GetVDHandle()));

  // Run synchronously: the addressed connection's device functions go.
  EXPECT_EQ(clear->Execute(0, &error), 0);
  EXPECT_EQ(target->DeviceFunctionCount(), 0u);
  EXPECT_EQ(other->DeviceFunctionCount(), 1u);

  // Run asynchronously: a completion with qualifier 1 deletes nothing, one
  // without error deletes them.
  fill();
  m_fake->setResult(1, 0, 0, 0, nullptr);
  EXPECT_EQ(clear->Execute(1, &error), COERR_ASYNC_OK);
  EXPECT_EQ(m_fake->completeLater(m_fake->lastJob(), 1), 0);
  ASSERT_TRUE(m_owner.WaitForCalls(1));
  EXPECT_EQ(m_owner.Calls()[0].slot, "CompleteOP");
  EXPECT_EQ(target->DeviceFunctionCount(), 2u);
  EXPECT_EQ(clear->Execute(1, &error), COERR_ASYNC_OK);
  EXPECT_EQ(m_fake->completeLater(m_fake->lastJob(), 0), 0);
  ASSERT_TRUE(m_owner.WaitForCalls(2));
  EXPECT_EQ(target->DeviceFunctionCount(), 0u);
  EXPECT_EQ(other->DeviceFunctionCount(), 1u);
}

// "ClearAllObject" that the driver completes while a read of one of the
// addressed connection's communication objects still runs inside the
// driver, its caller having given up waiting: the function goes out of the
// connection's maps at once, but it stays, with the object, until the read
// has ended, since the driver still writes its value and result into it;
// the connection deletes it at its own end. So it does when the
// application lets the retired function go while the read still runs.
TEST_F(DeviceFunctionTest, ClearAllObjectKeepsAFunctionThatTheDriverStillReadsFor) {
  GDIDRIVER* driver = Load("fakedriver44.dcd", 1000);
  ASSERT_NE(driver, nullptr);
  GDIDATA* input = nullptr;
  GDIOPERATION* clear = ClearAllObject(driver, input);
  ASSERT_NE(clear, nullptr);
  const struct {
    const char* what;
    bool releasedDuringTheRead;
  } cases[] = {{"kept until the connection ends", false},
               {"released by the application while the read runs", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GDIERROR error{};
    VDCONNECTION* target = Open(driver, "target");
    ASSERT_NE(target, nullptr);
    GDIDEVICEFUNCTION* function = Function(target, "TestFunction", "fn");
    ASSERT_NE(function, nullptr);
    GDICOMOBJECT* value = ComObject(function, "value", "v");
    ASSERT_NE(value, nullptr);
    SetLong(input, static_cast<int32_t>(target->GetVDHandle()));
    m_fake->setResult(1, 0, 0, 0, nullptr);
    ASSERT_EQ(clear->Execute(1, &error), COERR_ASYNC_OK);
    const uint32_t job = m_fake->lastJob();
    m_fake->setResult(0, 0, 0, 0, nullptr);

    GDIDATA* read = value->GetReadDataObj();
    ASSERT_NE(read, nullptr);
    m_fake->setReadValue(42);
    m_fake->setHold(true);
    EXPECT_EQ(value->Read(0, &error), COERR_TIMEOUT);
    EXPECT_TRUE(m_fake->waitHeld(30000)) << "the read is inside the driver";
    EXPECT_EQ(m_fake->completeLater(job, 0), 0);
    EXPECT_TRUE(m_owner.WaitForCalls(1));
    EXPECT_EQ(target->DeviceFunctionCount(), 0u);
    if (c.releasedDuringTheRead) {
      EXPECT_EQ(target->ReleaseRetiredDeviceFunction(function), 0);
    }
    m_fake->release();
    ASSERT_TRUE(driver->GetOrderThread()->WaitUntilIdle(30000));
    const uint8_t* block = read->GetBoundDataPtr();
    ASSERT_NE(block, nullptr);
    int32_t got = 0;
    std::memcpy(&got, block, sizeof got);
    EXPECT_EQ(got, 42) << "the driver read into a kept object";
    EXPECT_EQ(target->CloseVDConnection(0, &error), 0);
    m_owner.Clear();
  }
}

// The driver completes a device function's asynchronous deletion, and
// "ClearAllObject" of its connection runs whole after that completion has
// let the function go but before it deletes it: the function is deleted
// once, by the completion, which took it from its connection while it
// held it, and "ClearAllObject" finds it no more. The test point stops the
// completion in that moment.
TEST_F(DeviceFunctionTest, ClearAllObjectDuringTheCompletionOfAFunctionsDeletionLeavesItToThat) {
  GDIDRIVER* driver = Load();
  ASSERT_NE(driver, nullptr);
  GDIDATA* input = nullptr;
  GDIOPERATION* clear = ClearAllObject(driver, input);
  ASSERT_NE(clear, nullptr);
  VDCONNECTION* target = Open(driver, "target");
  ASSERT_NE(target, nullptr);
  GDIDEVICEFUNCTION* function = Function(target, "TestFunction", "fn");
  ASSERT_NE(function, nullptr);
  SetLong(input, static_cast<int32_t>(target->GetVDHandle()));
  GDIERROR error{};
  m_fake->setResult(1, 0, 0, 0, nullptr);
  ASSERT_EQ(clear->Execute(1, &error), COERR_ASYNC_OK);
  const uint32_t clearJob = m_fake->lastJob();
  ASSERT_EQ(function->DeleteGDIDeviceFunction(1, &error), COERR_ASYNC_OK);
  const uint32_t deletionJob = m_fake->lastJob();
  m_fake->setResult(0, 0, 0, 0, nullptr);

  struct TGate {
    const FAKE_DRIVER_CONTROL* fake;
    GDIDEVICEFUNCTION* function;
    uint32_t clearJob;
    bool ran = false;
    int16_t answer = -1;
  } gate{m_fake, function, clearJob};
  SetEngineTestHook(
      [](int32_t point, void* object, void* context) {
        auto* g = static_cast<TGate*>(context);
        if (point != eTestPointCompletionLetsGo || object != g->function || g->ran) return;
        g->ran = true;
        g->answer = g->fake->completeLater(g->clearJob, 0);
      },
      &gate);
  EXPECT_EQ(m_fake->completeLater(deletionJob, 0), 0);
  SetEngineTestHook(nullptr, nullptr);
  EXPECT_TRUE(gate.ran) << "the test point was not reached";
  EXPECT_EQ(gate.answer, 0);
  EXPECT_TRUE(m_owner.WaitForCalls(2));
  EXPECT_EQ(target->DeviceFunctionCount(), 0u);
  GDIDEVICEFUNCTION* retired = nullptr;
  EXPECT_NE(target->GetFirstRetiredDeviceFunction(retired), 0) << "a retired function was left";
  EXPECT_EQ(m_fake->callCount("GDI_DeleteFuncObject"), 1u);
  EXPECT_EQ(target->CloseVDConnection(0, &error), 0);
}

// Every identify and status fills the record of its own caller: an
// asynchronous call's record when its job completes, a synchronous one's
// before the call returns, and nothing of a caller that has returned.
TEST_F(DeviceFunctionTest, EachIdentifyAndStatusFillsItsOwnCallersRecord) {
  GDIDRIVER* driver = Load();
  ASSERT_NE(driver, nullptr);
  VDCONNECTION* connection = Open(driver, "own");
  ASSERT_NE(connection, nullptr);
  // The numbers only: the texts a later call writes would replace the
  // earlier call's in the connection's one block.
  m_fake->setIdentify(eFakeIdentWriteBuffers, "Fake", "Works");
  struct TCase {
    const char* what;
    const char* slot;
    std::function<int16_t(uint8_t async, GDIERROR*)> call;
    std::function<bool()> asyncFilled;
    std::function<void()> markSync;
    std::function<bool()> syncUntouched;
  };
  GDIIdentData asyncIdent;
  GDIIdentData syncIdent;
  GDIStatusData asyncStatus;
  GDIStatusData syncStatus;
  constexpr uint32_t kMark = 0xDEADu;
  const TCase cases[] = {
      {"identify", "Ident",
       [&](uint8_t async, GDIERROR* error) {
         return connection->Identify(async != 0 ? &asyncIdent : &syncIdent, async, error);
       },
       [&] { return asyncIdent.DeviceVersion == kFakeDeviceVersion; }, [&] { syncIdent.DeviceVersion = kMark; },
       [&] { return syncIdent.DeviceVersion == kMark; }},
      {"status", "Status",
       [&](uint8_t async, GDIERROR* error) {
         return connection->VDStatus(async != 0 ? &asyncStatus : &syncStatus, async, error);
       },
       [&] { return asyncStatus.phase == 7; }, [&] { syncStatus.phase = static_cast<int16_t>(kMark); },
       [&] { return syncStatus.phase == static_cast<int16_t>(kMark); }},
  };
  size_t calls = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    GDIERROR error{};
    m_fake->setResult(1, 0, 0, 0, nullptr);
    ASSERT_EQ(c.call(1, &error), COERR_ASYNC_OK);
    const uint32_t job = m_fake->lastJob();
    m_fake->setResult(0, 0, 0, 0, nullptr);
    ASSERT_EQ(c.call(0, &error), 0);
    EXPECT_FALSE(c.syncUntouched()) << "filled before the call returned";
    c.markSync();
    EXPECT_EQ(m_fake->completeLater(job, 0), 0);
    ASSERT_TRUE(m_owner.WaitForCalls(++calls));
    EXPECT_EQ(m_owner.Calls().back().slot, c.slot);
    EXPECT_TRUE(c.asyncFilled()) << "the completion fills the asynchronous caller's record";
    EXPECT_TRUE(c.syncUntouched()) << "the synchronous caller's record is not written after the call";
  }
}

// The driver ends a running job of a communication object while it deletes
// the object, and waits for that completion before the deletion returns.
// The completion is dropped at once instead of waiting for the object the
// deletion holds, and the deletion ends without running into the time-out.
TEST_F(DeviceFunctionTest, ACompletionDuringItsObjectsDeletionIsDropped) {
  GDIDRIVER* driver = Load();
  ASSERT_NE(driver, nullptr);
  VDCONNECTION* connection = Open(driver, "deleting");
  ASSERT_NE(connection, nullptr);
  GDIDEVICEFUNCTION* function = Function(connection, "TestFunction", "fn");
  ASSERT_NE(function, nullptr);
  GDICOMOBJECT* value = ComObject(function, "value", "v");
  ASSERT_NE(value, nullptr);
  GDIERROR error{};
  m_fake->setResult(1, 0, 0, 0, nullptr);
  ASSERT_EQ(value->Read(1, &error), COERR_ASYNC_OK);
  const uint32_t job = m_fake->lastJob();
  m_fake->setResult(0, 0, 0, 0, nullptr);

  gditest::CTempDir dir("gdi_engine_");
  m_fake->setHold(true);
  auto deletion = std::async(std::launch::async, [&] {
    GDIERROR record{};
    return function->DeleteGDIComObj(0, value, &record);
  });
  ASSERT_TRUE(m_fake->waitHeld(30000)) << "the deletion is inside the driver";
  // The driver's completion of the read, from a thread of its own; the
  // deletion goes on only once it has returned.
  auto completion = std::async(std::launch::async, [&] { return m_fake->completeLater(job, 0); });
  const bool dropped = completion.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  m_fake->release();
  EXPECT_TRUE(dropped) << "the completion waited for the deleted object";
  EXPECT_EQ(deletion.get(), 0);
  EXPECT_EQ(completion.get(), 0);
  EXPECT_EQ(function->ComObjectCount(), 0u);
  for (const auto& call : m_owner.Calls()) {
    EXPECT_NE(call.slot, "CompleteCO") << "the owner hears nothing of the dropped completion";
  }
}

// A completion for what is being deleted, arriving while the driver runs
// the deletion: the device function's own deletion job, a read of one of
// its communication objects, the connection's own conclude job, its
// identify, a read of a communication object of the connection being
// concluded. None waits for the deletion, and the owner hears nothing of
// it while the driver's call runs. The deletion's own completion is kept
// and delivered once its caller has let go of the object: the object is
// then gone and its instance name free. The others are dropped, and so is
// the own completion after the deleting caller gave up waiting (its
// time-out), for as long as the driver's call runs: what the call writes
// into stays until it has ended, and can be deleted afterwards.
TEST_F(DeviceFunctionTest, ACompletionForWhatIsBeingDeletedIsDroppedWhileTheDriverDeletesIt) {
  enum TCompleted { kOwnDeletion, kMemberRead, kIdentify };
  const struct {
    const char* what;
    bool connection;  // the connection is concluded, else the function deleted
    TCompleted completed;
    bool async;     // the deletion runs as a job of its own
    bool timedOut;  // its caller gave up before the completion came
  } cases[] = {
      {"the function's own deletion", false, kOwnDeletion, true, false},
      {"the function's own deletion after its time-out", false, kOwnDeletion, true, true},
      {"a read of the function's communication object", false, kMemberRead, false, false},
      {"the connection's own conclude", true, kOwnDeletion, true, false},
      {"the connection's own conclude after its time-out", true, kOwnDeletion, true, true},
      {"the connection's identify", true, kIdentify, false, false},
      {"a read of a communication object of the connection", true, kMemberRead, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    m_fake->reset();
    GDIDRIVER* driver = Load("fakedriver44.dcd", c.timedOut ? 1000 : 30000);
    ASSERT_NE(driver, nullptr);
    VDCONNECTION* connection = Open(driver, "deleted");
    ASSERT_NE(connection, nullptr);
    const uint32_t handle = connection->GetVDHandle();
    GDIDEVICEFUNCTION* function = Function(connection, "TestFunction", "fn");
    ASSERT_NE(function, nullptr);
    GDICOMOBJECT* value = ComObject(function, "value", "v");
    ASSERT_NE(value, nullptr);
    GDIERROR error{};
    GDIIdentData ident;
    uint32_t job = 0;
    if (c.completed != kOwnDeletion) {
      m_fake->setResult(1, 0, 0, 0, nullptr);
      ASSERT_EQ(c.completed == kIdentify ? connection->Identify(&ident, 1, &error) : value->Read(1, &error),
                COERR_ASYNC_OK);
      job = m_fake->lastJob();
    }
    m_fake->setResult(c.async ? 1 : 0, 0, 0, 0, nullptr);
    m_fake->setHold(true);
    auto deletion = std::async(std::launch::async, [&] {
      GDIERROR record{};
      return c.connection ? connection->CloseVDConnection(c.async, &record)
                          : connection->DeleteGDIDeviceFunction(function, c.async, &record);
    });
    ASSERT_TRUE(m_fake->waitHeld(30000)) << "the deletion is inside the driver";
    if (c.completed == kOwnDeletion) {
      job = m_fake->lastJob();
    }
    if (c.timedOut) {
      ASSERT_EQ(deletion.wait_for(std::chrono::seconds(60)), std::future_status::ready);
      EXPECT_EQ(deletion.get(), COERR_TIMEOUT);
    }
    auto completion = std::async(std::launch::async, [&] { return m_fake->completeLater(job, 0); });
    const bool dropped = completion.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(dropped) << "the completion waited for the deletion";
    EXPECT_TRUE(m_owner.Calls().empty())
        << "the owner heard of a dropped completion: " << m_owner.Calls()[0].slot;
    const bool own = c.completed == kOwnDeletion;
    if (own) {
      VDCONNECTION* found = nullptr;
      EXPECT_EQ(driver->FindVDConnectionByHandle(handle, found), 0);
      EXPECT_EQ(connection->DeviceFunctionCount(), 1u) << "the object went during the call";
    }
    m_fake->release();
    if (!c.timedOut) {
      EXPECT_EQ(deletion.get(), c.async ? COERR_ASYNC_OK : 0);
    }
    EXPECT_EQ(completion.get(), 0);
    ASSERT_TRUE(driver->GetOrderThread()->WaitUntilIdle(30000));
    m_fake->setResult(0, 0, 0, 0, nullptr);
    if (own && !c.timedOut) {
      // Delivered once the deletion let go: the object is gone.
      const auto calls = m_owner.Calls();
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].slot, c.connection ? "Conclude" : "DeleteFO");
      VDCONNECTION* found = nullptr;
      if (c.connection) {
        EXPECT_NE(driver->FindVDConnectionByHandle(handle, found), 0) << "the connection stays";
        EXPECT_NE(Open(driver, "deleted"), nullptr) << "its instance name is taken";
      } else {
        EXPECT_EQ(connection->DeviceFunctionCount(), 0u) << "the function stays";
        EXPECT_NE(Function(connection, "TestFunction", "fn"), nullptr) << "its instance name is taken";
      }
    } else if (own) {
      // Its deletion's own completion came after its caller gave up: it
      // was dropped, and the object is deleted once more.
      EXPECT_EQ(c.connection ? connection->CloseVDConnection(0, &error)
                             : connection->DeleteGDIDeviceFunction(function, 0, &error),
                0);
    }
    m_owner.Clear();
  }
}

// An asynchronous deletion of a device function or a conclude of a
// connection that the driver completes from a thread of its own while its
// entry point still runs (the thread joined before the call returns): the
// completion neither waits for the deleting caller (which would wait for
// the driver until the time-out) nor is dropped. The owner hears of it
// once the deletion has let go, and the object is then gone.
TEST_F(DeviceFunctionTest, ADeletionCompletedInsideTheDriversCallIsDeliveredWhenTheDeletionLetsGo) {
  for (const bool concluded : {false, true}) {
    SCOPED_TRACE(concluded ? "the connection's conclude" : "the function's deletion");
    m_fake->reset();
    GDIDRIVER* driver = Load("fakedriver44.dcd", 30000);
    ASSERT_NE(driver, nullptr);
    VDCONNECTION* connection = Open(driver, "deleted");
    ASSERT_NE(connection, nullptr);
    const uint32_t handle = connection->GetVDHandle();
    GDIDEVICEFUNCTION* function = Function(connection, "TestFunction", "fn");
    ASSERT_NE(function, nullptr);
    m_owner.Clear();
    m_fake->setResult(1, 0, 0, 0, nullptr);
    m_fake->completeInNextCall(kFakeOwnJob, 0, false);
    GDIERROR error{};
    auto deletion = std::async(std::launch::async, [&] {
      return concluded ? connection->CloseVDConnection(1, &error)
                       : connection->DeleteGDIDeviceFunction(function, 1, &error);
    });
    ASSERT_EQ(deletion.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the completion inside the driver's call waited for the deletion";
    EXPECT_EQ(deletion.get(), COERR_ASYNC_OK);
    const auto calls = m_owner.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].slot, concluded ? "Conclude" : "DeleteFO");
    m_fake->setResult(0, 0, 0, 0, nullptr);
    if (concluded) {
      VDCONNECTION* found = nullptr;
      EXPECT_NE(driver->FindVDConnectionByHandle(handle, found), 0) << "the connection stays";
      EXPECT_EQ(m_fake->callCount("GDI_Abort"), 0u);
    } else {
      EXPECT_EQ(connection->DeviceFunctionCount(), 0u) << "the function stays";
      EXPECT_NE(Function(connection, "TestFunction", "fn"), nullptr) << "its instance name is taken";
    }
    m_owner.Clear();
  }
}

// A creation whose caller gives up waiting (-1004) while the driver still
// runs it: a device function or a communication object, by name and by id,
// synchronous or asynchronous. The driver writes into the object (a
// function's handle, an asynchronous creation's result record) until its
// call returns, so the object stays until then and goes when the call has
// ended; an asynchronous creation's completion that follows reaches
// nobody. Nothing of it is left behind: not its name, not its blocks.
TEST_F(DeviceFunctionTest, ACreationThatTimesOutKeepsItsObjectUntilTheDriverReturns) {
  GDIDRIVER* driver = Load("fakedriver44.dcd", 1000);
  ASSERT_NE(driver, nullptr);
  VDCONNECTION* connection = Open(driver, "creating");
  ASSERT_NE(connection, nullptr);
  GDIDEVICEFUNCTION* function = Function(connection, "TestFunction", "fn");
  ASSERT_NE(function, nullptr);
  const struct {
    const char* what;
    const char* instanceName;
    uint8_t async;
    std::function<int16_t(uint8_t async, const char* instanceName)> create;
    std::function<uint32_t()> count;
  } cases[] = {
      {"a device function", "fn1", 0,
       [&](uint8_t async, const char* instanceName) {
         GDIDEVICEFUNCTION* made = nullptr;
         GDIERROR error{};
         return connection->CreateGDIDeviceFunction(STRING("TestFunction"), STRING(instanceName), async, made,
                                                    nullptr, &error);
       },
       [&] { return connection->DeviceFunctionCount(); }},
      {"a device function, asynchronously", "fn2", 1,
       [&](uint8_t async, const char* instanceName) {
         GDIDEVICEFUNCTION* made = nullptr;
         GDIERROR error{};
         return connection->CreateGDIDeviceFunctionById(200, STRING("TestFunction"), STRING(instanceName),
                                                        async, made, nullptr, &error);
       },
       [&] { return connection->DeviceFunctionCount(); }},
      {"a communication object", "co1", 0,
       [&](uint8_t async, const char* instanceName) {
         GDICOMOBJECT* made = nullptr;
         GDIDATA* writeData = nullptr;
         GDIDATA* readData = nullptr;
         GDIERROR error{};
         return function->CreateGDIComObj(STRING("value"), STRING(instanceName), async, made, writeData,
                                          readData, &error);
       },
       [&] { return function->ComObjectCount(); }},
      {"a communication object by id, asynchronously", "co2", 1,
       [&](uint8_t async, const char* instanceName) {
         GDICOMOBJECT* made = nullptr;
         GDIERROR error{};
         return function->CreateGDIComObjById(1, eKindAttribute, STRING("value"), STRING(instanceName), async,
                                              made, nullptr, 0, &error);
       },
       [&] { return function->ComObjectCount(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t before = c.count();
    const uint32_t blocks = pa_testLiveBlocks();
    m_fake->setResult(c.async, 4, 20, 3, nullptr);
    m_fake->setHold(true);
    auto creation = std::async(std::launch::async, [&] { return c.create(c.async, c.instanceName); });
    ASSERT_TRUE(m_fake->waitHeld(30000)) << "the creation is inside the driver";
    const uint32_t job = m_fake->lastJob();
    EXPECT_EQ(creation.get(), COERR_TIMEOUT);
    // The driver writes into the object as it returns.
    m_fake->release();
    ASSERT_TRUE(driver->GetOrderThread()->WaitUntilIdle(30000));
    if (c.async != 0) {
      TAsyncCom entry;
      EXPECT_NE(JobTable().Find(job, entry), 0) << "the job of the object given up stays in the table";
      EXPECT_EQ(m_fake->completeLater(job, 0), 0);
    }
    EXPECT_TRUE(m_owner.Calls().empty())
        << "the owner heard of an object given up: " << m_owner.Calls()[0].slot;
    EXPECT_EQ(c.count(), before);
    EXPECT_EQ(pa_testLiveBlocks(), blocks) << "the object given up was not freed";
    m_fake->setResult(0, 0, 0, 0, nullptr);
    EXPECT_EQ(c.create(0, c.instanceName), 0) << "its name is free again";
    EXPECT_EQ(c.count(), before + 1);
    m_owner.Clear();
  }
}

// A communication object whose values cannot be made (the adapter has no
// memory for the first or the second block) fails before it reaches the
// driver: its deletion then asks the driver for nothing either, since the
// driver never made it, and nothing of it is left behind.
TEST_F(DeviceFunctionTest, AComObjectThatFailsBeforeTheDriverIsNotDeletedOnIt) {
  GDIDRIVER* driver = Load();
  ASSERT_NE(driver, nullptr);
  VDCONNECTION* connection = Open(driver, "left");
  ASSERT_NE(connection, nullptr);
  GDIDEVICEFUNCTION* function = Function(connection, "TestFunction", "fn");
  ASSERT_NE(function, nullptr);
  // The allocations the adapter grants before it has no more memory.
  static std::atomic<int> s_granted{0};
  static PA_os_allocate s_allocate = nullptr;
  struct TScarceMemory {
    explicit TScarceMemory(int granted) {
      s_granted = granted;
      s_allocate = std::exchange(g_PlatformAdapter.os_allocate, [](uint32_t size) -> void* {
        return s_granted.fetch_sub(1) > 0 ? s_allocate(size) : nullptr;
      });
    }
    ~TScarceMemory() { g_PlatformAdapter.os_allocate = s_allocate; }
  };
  for (const int granted : {0, 1}) {
    SCOPED_TRACE(granted == 0 ? "the first value's block" : "the second value's block");
    const uint32_t blocks = pa_testLiveBlocks();
    int16_t code = 0;
    {
      TScarceMemory scarce(granted);
      EXPECT_EQ(ComObject(function, "value", "v", &code), nullptr);
    }
    EXPECT_EQ(code, COERR_MEMORY);
    EXPECT_EQ(m_fake->callCount("GDI_CreateCommObject"), 0u);
    EXPECT_EQ(m_fake->callCount("GDI_DeleteCommObject"), 0u)
        << "the driver was asked to delete what it never made";
    EXPECT_EQ(function->ComObjectCount(), 0u);
    EXPECT_EQ(pa_testLiveBlocks(), blocks);
  }
  EXPECT_NE(ComObject(function, "value", "v"), nullptr) << "its name is free again";
}

// The unload deletes a connection that is still open, with its device
// function and communication object (as one whose conclude the driver
// refused is left to it): their destructors delete them on the driver. A
// destructor's call that outlasts the time-out (-1004) still runs inside
// the driver, which may write into the object until it returns (a
// communication object's id), and a deletion after it would find the driver
// busy: so the object waits for the call's end before it goes. The test
// lets the driver return once the destructor waits, or once the unload has
// gone on past the object.
TEST_F(DeviceFunctionTest, ADestructorsCallThatTimesOutKeepsItsObjectUntilTheDriverReturns) {
  GDIDRIVER* driver = Load("fakedriver44.dcd", 1000);
  ASSERT_NE(driver, nullptr);
  VDCONNECTION* connection = Open(driver, "left");
  ASSERT_NE(connection, nullptr);
  GDIDEVICEFUNCTION* function = Function(connection, "TestFunction", "fn");
  ASSERT_NE(function, nullptr);
  GDICOMOBJECT* value = ComObject(function, "value", "v");
  ASSERT_NE(value, nullptr);
  struct TGate {
    const FAKE_DRIVER_CONTROL* fake;
    GDIINSTANCE* waiting;
    GDIINSTANCE* after;
    bool released = false;
  } gate{m_fake, value, function};
  SetEngineTestHook(
      [](int32_t point, void* object, void* context) {
        auto* g = static_cast<TGate*>(context);
        if ((point == eTestPointDriverCallAwaited && object == g->waiting) ||
            (point == eTestPointDriverCallReturned && object == g->after)) {
          g->released = true;
          g->fake->release();
        }
      },
      &gate);
  m_fake->setResult(0, 4, 20, 3, nullptr);
  m_fake->setHold(true);
  m_drivers.clear();
  gditest::COutputCapture output(STDOUT_FILENO);
  auto unload = std::async(std::launch::async, [&] { return m_engine.DeleteGDIDriver(driver); });
  ASSERT_TRUE(m_fake->waitHeld(30000)) << "the unload is inside the driver";
  EXPECT_EQ(unload.get(), 0);
  output.Finish();
  SetEngineTestHook(nullptr, nullptr);
  EXPECT_TRUE(gate.released);
  EXPECT_EQ(m_fake->callCount("GDI_DeleteCommObject"), 1u);
  EXPECT_EQ(m_fake->callCount("GDI_DeleteFuncObject"), 1u) << "the function's deletion met a busy driver";
}

// A job the driver accepted outlives its object when the object is deleted
// before the driver completes it: an operation's execute, the second of two
// jobs of a communication object, a device function's cancel and its own
// asynchronous creation, a connection's identify. The completion that comes
// after the deletion finds no job and reaches nobody, instead of the freed
// object.
TEST_F(DeviceFunctionTest, ACompletionAfterItsObjectsDeletionFindsNoJob) {
  GDIDRIVER* driver = Load();
  ASSERT_NE(driver, nullptr);
  using TJobs = std::vector<uint32_t>;
  const struct {
    const char* what;
    // Starts the accepted jobs on the connection, then deletes their object.
    std::function<void(VDCONNECTION*, TJobs&)> run;
    bool connectionStays;
  } cases[] = {
      {"an operation's execute, its function deleted",
       [&](VDCONNECTION* connection, TJobs& jobs) {
         GDIDEVICEFUNCTION* function = Function(connection, "TestFunction", "fn");
         ASSERT_NE(function, nullptr);
         GDIOPERATION* run = Operation(function, "run", "r");
         ASSERT_NE(run, nullptr);
         GDIERROR error{};
         m_fake->setResult(1, 0, 0, 0, nullptr);
         ASSERT_EQ(run->Execute(1, &error), COERR_ASYNC_OK);
         jobs.push_back(m_fake->lastJob());
         m_fake->setResult(0, 0, 0, 0, nullptr);
         ASSERT_EQ(connection->DeleteGDIDeviceFunction(function, 0, &error), 0);
       },
       true},
      {"a read and a write of a communication object, the object deleted",
       [&](VDCONNECTION* connection, TJobs& jobs) {
         GDIDEVICEFUNCTION* function = Function(connection, "TestFunction", "fn");
         ASSERT_NE(function, nullptr);
         GDICOMOBJECT* value = ComObject(function, "value", "v");
         ASSERT_NE(value, nullptr);
         GDIERROR error{};
         m_fake->setResult(1, 0, 0, 0, nullptr);
         ASSERT_EQ(value->Read(1, &error), COERR_ASYNC_OK);
         jobs.push_back(m_fake->lastJob());
         ASSERT_EQ(value->Write(1, &error), COERR_ASYNC_OK);
         jobs.push_back(m_fake->lastJob());
         m_fake->setResult(0, 0, 0, 0, nullptr);
         ASSERT_EQ(function->DeleteGDIComObj(0, value, &error), 0);
       },
       true},
      {"a device function's cancel, the function deleted",
       [&](VDCONNECTION* connection, TJobs& jobs) {
         GDIDEVICEFUNCTION* function = Function(connection, "TestFunction", "fn");
         ASSERT_NE(function, nullptr);
         GDIERROR error{};
         m_fake->setResult(1, 0, 0, 0, nullptr);
         ASSERT_EQ(function->Cancel(&error), COERR_ASYNC_OK);
         jobs.push_back(m_fake->lastJob());
         m_fake->setResult(0, 0, 0, 0, nullptr);
         ASSERT_EQ(connection->DeleteGDIDeviceFunction(function, 0, &error), 0);
       },
       true},
      {"a device function's asynchronous creation, the function deleted",
       [&](VDCONNECTION* connection, TJobs& jobs) {
         GDIDEVICEFUNCTION* function = nullptr;
         GDIERROR error{};
         m_fake->setResult(1, 0, 0, 0, nullptr);
         ASSERT_EQ(connection->CreateGDIDeviceFunction(STRING("TestFunction"), STRING("late"), 1, function,
                                                       nullptr, &error),
                   COERR_ASYNC_OK);
         ASSERT_NE(function, nullptr);
         jobs.push_back(m_fake->lastJob());
         m_fake->setResult(0, 0, 0, 0, nullptr);
         ASSERT_EQ(function->DeleteGDIDeviceFunction(0, &error), 0);
       },
       true},
      {"a connection's identify, the connection closed",
       [&](VDCONNECTION* connection, TJobs& jobs) {
         GDIIdentData ident;
         GDIERROR error{};
         m_fake->setResult(1, 0, 0, 0, nullptr);
         ASSERT_EQ(connection->Identify(&ident, 1, &error), COERR_ASYNC_OK);
         jobs.push_back(m_fake->lastJob());
         m_fake->setResult(0, 0, 0, 0, nullptr);
         ASSERT_EQ(connection->CloseVDConnection(0, &error), 0);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VDCONNECTION* connection = Open(driver, "late");
    ASSERT_NE(connection, nullptr);
    TJobs jobs;
    c.run(connection, jobs);
    ASSERT_FALSE(jobs.empty());
    for (const uint32_t job : jobs) {
      TAsyncCom entry;
      EXPECT_NE(JobTable().Find(job, entry), 0) << "the job of a deleted object stays in the table";
      EXPECT_EQ(m_fake->completeLater(job, 0), 0);
    }
    EXPECT_TRUE(m_owner.Calls().empty())
        << "the owner heard of a deleted object: " << m_owner.Calls()[0].slot;
    if (c.connectionStays) {
      GDIERROR error{};
      EXPECT_EQ(connection->CloseVDConnection(0, &error), 0);
    }
    m_owner.Clear();
  }
}

// An accept or an information report keeps its object from the moment it
// found it: a deletion of the object in between is refused as locked, and
// the report ends on a whole object. The test point stops the report right
// after the lookup and tries the deletion there.
TEST_F(DeviceFunctionTest, AReportHoldsItsObjectFromTheLookupOn) {
  GDIDRIVER* driver = Load();
  ASSERT_NE(driver, nullptr);
  VDCONNECTION* connection = Open(driver, "pinned");
  ASSERT_NE(connection, nullptr);
  GDIDEVICEFUNCTION* function = Function(connection, "FakeFunction", "fn");
  ASSERT_NE(function, nullptr);
  struct TProbe {
    GDIDEVICEFUNCTION* function;
    GDICOMOBJECT* target = nullptr;
    int16_t deletion = 1;
  } probe{function};
  SetEngineTestHook(
      [](int32_t point, void* object, void* context) {
        auto* p = static_cast<TProbe*>(context);
        if (point != eTestPointComObjectFound || object != p->target || p->deletion != 1) return;
        GDIERROR error{};
        p->deletion = p->function->DeleteGDIComObj(0, p->target, &error);
      },
      &probe);
  const struct {
    const char* what;
    bool report;
    bool cachedFirst;
  } cases[] = {{"accept found by search", false, false},
               {"accept found in the cache", false, true},
               {"information report", true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GDICOMOBJECT* samples = ComObject(function, "samples", "s");
    ASSERT_NE(samples, nullptr);
    const uint32_t id = samples->GetGlobObjId();
    bool released = false;
    if (c.cachedFirst) {
      ASSERT_EQ(m_fake->push(false, id, 1, 1, &released), 0);
    }
    probe.target = samples;
    probe.deletion = 1;
    EXPECT_EQ(m_fake->push(c.report, id, 3, 2, &released), 0);
    EXPECT_EQ(probe.deletion, COERR_OBJECTLOCKED) << "the object was not held";
    probe.target = nullptr;
    GDIERROR error{};
    if (probe.deletion != 0) {
      EXPECT_EQ(function->DeleteGDIComObj(0, samples, &error), 0);
    }
    GDICOMOBJECT* left = nullptr;
    EXPECT_NE(AcceptHandleCache().Find(id, left), 0) << "no cache entry outlives its object";
  }
  SetEngineTestHook(nullptr, nullptr);
}

TEST(GlobalObjectIdTest, IdsAreUniqueAcrossThreads) {
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  std::vector<std::vector<uint32_t>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) ids[t].push_back(GDIDRIVER::NextGlobalObjectId());
    });
  }
  for (auto& thread : threads) thread.join();
  std::vector<uint32_t> all;
  for (const auto& list : ids) all.insert(all.end(), list.begin(), list.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  EXPECT_EQ(std::count(all.begin(), all.end(), 0u), 0);
}

}  // namespace
