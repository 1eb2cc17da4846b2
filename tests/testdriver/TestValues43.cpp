/*
 * Serves values whose blocks are described by lists of segments, so that one store can copy any of
 * them in and out without knowing their types. A write fills the store of its attribute through
 * Take and a later read hands the value back through Give; the echo does both within one job, in
 * Run and Finish. Jobs with a coordinator's job number first go once through a timer by way of
 * TestLaterOnce. The virtual device adds the function class to those of its base and creates the
 * function object that owns the attributes and the echo.
 */
#include "TestValues43.h"

#include <cstring>
#include <utility>

#include "CTCtrl.h"
#include "PA_API4.h"
#include "VDCtrl.h"

namespace {

CVD* MakeValuesVD() {
  ++GetTestModuleCounters().vdsCreated;
  return new TestValuesVD43();
}

// Hands the factory over during static initialisation, before a device of this module can be asked
// for.
CVDModuleRegistrar s_ValuesRegistrar(kTestValuesModuleId, &MakeValuesVD);

// The blocks of testvalues43.dcd at alignment 1 (the coordinator's layout
// for this driver): sizes of the plain parts, sequences with the size of
// their elements.
constexpr uint32_t kSequenceRecord = 16;
const std::vector<TestValueSegment> kScalars = {{27, 0}};  // c b s us l ul f d o
const std::vector<TestValueSegment> kArrays = {{99, 0}};   // 8 + 8 + 10 + 10 + 3 + 12 + 12 + 12 + 24
const std::vector<TestValueSegment> kSequences = {
    {kSequenceRecord, 1}, {kSequenceRecord, 1}, {kSequenceRecord, 2},
    {kSequenceRecord, 2}, {kSequenceRecord, 1}, {kSequenceRecord, 4},
    {kSequenceRecord, 4}, {kSequenceRecord, 4}, {kSequenceRecord, 8}};
// tPoint (6), eMode (2), uChoice (switch 2, members 8), aPoints (12); the
// sequence of points (6 each); fnRef (8); the sequence of readings (switch
// 2, members 8); aReadings (two readings).
const std::vector<TestValueSegment> kComposite = {
    {30, 0}, {kSequenceRecord, 6}, {8, 0}, {kSequenceRecord, 10}, {20, 0}};

// The echo's block is the four attribute blocks one after another, so the order here is part of
// the layout: 184 plain bytes and 11 sequence records of 16 bytes make 360.
std::vector<TestValueSegment> AllLayout() {
  std::vector<TestValueSegment> all;
  for (const auto* part : {&kScalars, &kArrays, &kSequences, &kComposite}) {
    all.insert(all.end(), part->begin(), part->end());
  }
  return all;
}

// Copied bytewise because fields need not be aligned: the first sequence record of the composite
// block starts at offset 30.
uint32_t Word(const uint8_t* at) {
  uint32_t value = 0;
  std::memcpy(&value, at, sizeof value);
  return value;
}

void SetWord(uint8_t* at, uint32_t value) {
  std::memcpy(at, &value, sizeof value);
}

// The element pointer follows the two 32-bit words for capacity and length, hence offset 8.
uint8_t* Pointer(const uint8_t* at) {
  uint8_t* value = nullptr;
  std::memcpy(&value, at + 8, sizeof value);
  return value;
}

void SetPointer(uint8_t* at, const void* value) {
  std::memcpy(at + 8, &value, sizeof value);
}

}  // namespace

// ---- the value kept ----

TestValueStore::TestValueStore(std::vector<TestValueSegment> layout) : m_Layout(std::move(layout)) {
  uint32_t plain = 0;
  for (const TestValueSegment& segment : m_Layout) {
    plain += segment.elementSize == 0 ? segment.bytes : 0;
    // Each sequence gets its own element buffer, in layout order; Take and Give count through them
    // in the same order.
    if (segment.elementSize != 0) m_Elements.emplace_back();
  }
  m_Plain.assign(plain, 0);
}

void TestValueStore::Take(const void* block) {
  const auto* at = static_cast<const uint8_t*>(block);
  uint8_t* plain = m_Plain.data();
  size_t sequence = 0;
  for (const TestValueSegment& segment : m_Layout) {
    if (segment.elementSize == 0) {
      std::memcpy(plain, at, segment.bytes);
      plain += segment.bytes;
    } else {
      const uint8_t* elements = Pointer(at);
      // The length at offset 4 counts elements, not bytes: 3 points of 6 bytes give 18. A null
      // pointer is kept as an empty sequence whatever the length says.
      const size_t bytes = elements != nullptr ? size_t{Word(at + 4)} * segment.elementSize : 0;
      m_Elements[sequence++].assign(elements, elements + bytes);
    }
    at += segment.bytes;
  }
}

bool TestValueStore::Give(void* block) const {
  auto* at = static_cast<uint8_t*>(block);
  const uint8_t* plain = m_Plain.data();
  size_t sequence = 0;
  for (const TestValueSegment& segment : m_Layout) {
    if (segment.elementSize == 0) {
      std::memcpy(at, plain, segment.bytes);
      plain += segment.bytes;
    } else {
      const std::vector<uint8_t>& elements = m_Elements[sequence++];
      const auto length = static_cast<uint32_t>(elements.size() / segment.elementSize);
      uint8_t* buffer = Pointer(at);
      // A buffer that is large enough is reused and keeps its capacity. With 3 points kept and a
      // capacity of 2, a new buffer of 18 bytes is put in and the capacity becomes 3.
      if (length > Word(at) || (length > 0 && buffer == nullptr)) {
        void* grown = GetPA().os_allocate(static_cast<uint32_t>(elements.size()));
        if (grown == nullptr) return false;
        // The old buffer is freed only once the new one is there, so a failed allocation leaves
        // the record with a valid pointer. Segments before it have already been written by then.
        if (buffer != nullptr) GetPA().os_free(buffer);
        buffer = static_cast<uint8_t*>(grown);
        SetPointer(at, buffer);
        SetWord(at, length);
      }
      if (length > 0) std::memcpy(buffer, elements.data(), elements.size());
      SetWord(at + 4, length);
    }
    at += segment.bytes;
  }
  return true;
}

int16_t TestLaterOnce::Begin(CCommTask* task) {
  // A synchronous job goes straight on. An asynchronous one answers 2 the first time; when the
  // step runs again the flag is set and it answers 0. End clears the flag for the next job.
  if (task->m_JobCO == 0 || m_bWent) {
    return 0;
  }
  m_bWent = true;
  return 2;
}

// ---- attributes ----

TestValueAttribute43::TestValueAttribute43(const char* name, uint32_t member, TestValuesFunction43* owner,
                                           std::vector<TestValueSegment> layout)
    : CCommObject(name, owner->GetVDHandle(), owner->GetFuncHandle(), member, owner, false, false, false,
                  false, true),
      m_Store(std::move(layout)) {}

int16_t TestValueAttribute43::_ReadStateResponse(bool* more, bool*, CCommTask* task, EXE_ERROR* record) {
  *more = false;
  // A job without a read block succeeds without copying; a sequence buffer that can't be had fails
  // the read.
  if (task->m_ptDataRead != nullptr && !m_Store.Give(task->m_ptDataRead)) {
    return SetError(GDIERROR_EXE_RE_MEM_UNA, task, record);
  }
  return 0;
}

int16_t TestValueAttribute43::_WriteStateRequest(CCommTask* task, EXE_ERROR*) {
  if (task->m_ptDataWrite != nullptr) m_Store.Take(task->m_ptDataWrite);
  return 0;
}

int16_t TestValueAttribute43::_WriteStateResponse(bool* more, bool* accept, CCommTask*, EXE_ERROR*) {
  *more = false;
  *accept = false;
  return 0;
}

// ---- the echo ----

TestEchoOperation43::TestEchoOperation43(TestValuesFunction43* owner, std::vector<TestValueSegment> layout)
    : COperation("echo", owner->GetVDHandle(), owner->GetFuncHandle(), kOperationEcho, owner, false, false,
                 true),
      m_Store(std::move(layout)) {}

int16_t TestEchoOperation43::Run(CCommTask* task, EXE_ERROR*) {
  if (task->m_ptDataWrite != nullptr) m_Store.Take(task->m_ptDataWrite);
  return 0;
}

int16_t TestEchoOperation43::Poll(bool* repeat, CCommTask*, EXE_ERROR*) {
  *repeat = false;
  return 0;
}

int16_t TestEchoOperation43::Finish(int16_t result, CCommTask* task, EXE_ERROR* record) {
  // Cleared before the result is looked at, so that a failed job also leaves the next one its turn
  // on the timer. Output is written only after a successful run.
  m_Later.End();
  if (result == 0 && task->m_ptDataRead != nullptr && !m_Store.Give(task->m_ptDataRead)) {
    return SetError(GDIERROR_EXE_RE_MEM_UNA, task, record);
  }
  return 0;
}

// ---- the function object ----

TestValuesFunction43::TestValuesFunction43(CVD* vd, uint32_t classId)
    : TestFuncObject43("TestValues", vd->GetVDHandle(), classId, vd, false, true, true, false),
      m_Scalars("scalars", 1, this, kScalars),
      m_Arrays("arrays", 2, this, kArrays),
      m_Sequences("sequences", 3, this, kSequences),
      m_Composite("composite", 4, this, kComposite),
      m_Echo(this, AllLayout()) {}

TestValuesFunction43::~TestValuesFunction43() = default;

CCommObject* TestValuesFunction43::GetCommObject(uint32_t member) {
  // The numbers must match the member ids given in the constructor.
  switch (member) {
    case 1:
      return &m_Scalars;
    case 2:
      return &m_Arrays;
    case 3:
      return &m_Sequences;
    case 4:
      return &m_Composite;
    default:
      return nullptr;
  }
}

COperation* TestValuesFunction43::GetOperation(uint32_t operationId) {
  return operationId == kOperationEcho ? &m_Echo : nullptr;
}

int16_t TestValuesFunction43::CreateFunction(void*, CCommTask* task, EXE_ERROR* record) {
  return m_Echo.Create(task, record);
}

int16_t TestValuesFunction43::DeleteFunction(CCommTask* task, EXE_ERROR* record) {
  return m_Echo.Delete(task, record);
}

int16_t TestValuesFunction43::KillFunction(CCommTask* task, EXE_ERROR* record) {
  int16_t result = 0;
  // A failing member does not stop the loop: all are killed, and the first non-zero code is the
  // one answered. The echo is left out unless it is enabled.
  for (CCommObject* member :
       {static_cast<CCommObject*>(&m_Scalars), static_cast<CCommObject*>(&m_Arrays),
        static_cast<CCommObject*>(&m_Sequences), static_cast<CCommObject*>(&m_Composite)}) {
    const int16_t r = member->Kill(task, record);
    if (result == 0) result = r;
  }
  if (m_Echo.IsEnabled()) {
    const int16_t r = m_Echo.Kill(task, record);
    if (result == 0) result = r;
  }
  return result;
}

// ---- the virtual device ----

TestValuesVD43::TestValuesVD43() : TestVD43Base("ValuesVD", kTestValuesModuleId) {
  CCommTask task(Placeholder_Call);
  // Registration needs a task although no job is running, so a placeholder serves. The destructor
  // unregisters with the same class and number.
  RegisterFuncObjectClass(kTestValuesClass, 2, &task, nullptr);
}

TestValuesVD43::~TestValuesVD43() {
  CCommTask task(Placeholder_Call);
  UnregisterFuncObjectClass(kTestValuesClass, 2, &task, nullptr);
}

uint32_t TestValuesVD43::GetFuncObjectClass(uint32_t index) {
  // Index 5 is the last of the six classes counted in the header; lower ones are the base's.
  return index == 5 ? kTestValuesClass : TestVD43Base::GetFuncObjectClass(index);
}

int16_t TestValuesVD43::_CreateFuncObject(uint32_t classId, void* createParam, CFuncObject** object,
                                          CCommTask* task, EXE_ERROR* record) {
  if (classId != kTestValuesClass)
    return TestVD43Base::_CreateFuncObject(classId, createParam, object, task, record);
  *object = new TestValuesFunction43(this, classId);
  return 0;
}
