// The flat blocks of typed data trees: a tree gets one block in the layout
// the driver reads and writes (allocate and bind), is pointed at a block the
// driver filled (re-map), copies such a block into its own (import), and
// gives its sequence buffers and block back (release). Blocks and sequence
// buffers come from the platform adapter, which drivers allocate from too.
// The walks that read memory a driver wrote run under the signal guard while
// the driver's exception handling is on.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "COErr.h"
#include "EngineProtocol.h"
#include "EngineTestPoint.h"
#include "EngineText.h"
#include "GDIData.h"
#include "GDIDeviceFunction.h"
#include "GDIDriver.h"
#include "PABinding.h"
#include "VDConnection.h"
#include "platform/SignalGuard.h"

using enginetext::IsBlank;
using enginetext::Text;

namespace {

// A sequence record: capacity and current length, 32 bits each, then the
// element pointer.
constexpr size_t kLengthSlot = 4;
constexpr size_t kBufferSlot = 8;

uint32_t ReadWord(const uint8_t* at) {
  uint32_t value = 0;
  std::memcpy(&value, at, sizeof value);
  return value;
}

void WriteWord(uint8_t* at, uint32_t value) {
  std::memcpy(at, &value, sizeof value);
}

uint8_t* ReadPointer(const uint8_t* at) {
  uint8_t* pointer = nullptr;
  std::memcpy(&pointer, at, sizeof pointer);
  return pointer;
}

void WritePointer(uint8_t* at, const void* pointer) {
  std::memcpy(at, &pointer, sizeof pointer);
}

template <class T>
T ReadValue(const uint8_t* at) {
  T value{};
  std::memcpy(&value, at, sizeof value);
  return value;
}

// A floating-point switch value cut to an integer as the processor's
// truncating conversion does: out of range and NaN give the lowest value.
template <class T>
int32_t Truncate(T value) {
  if (!(value > static_cast<T>(INT32_MIN) - 1 && value < static_cast<T>(INT32_MAX) + 1)) {
    return INT32_MIN;
  }
  return static_cast<int32_t>(value);
}

// Two threads asking for the place of one unbound node get one block; two
// that move one element view give what it kept apart back once. A union's
// switch and a release, resize or import of sequence buffers in its tree
// (a member's, the whole tree's) lock different nodes, yet both take and
// give back the buffers in the union's bytes: they run one at a time under
// this lock, so that a buffer goes back once. Nothing done under it takes
// an object's lock.
std::recursive_mutex g_AllocationLock;

// The function text of the data monitor's value lines.
constexpr const char* kMonitorText = "DataMonitor";

}  // namespace

// ------------------------------------------------------------ layout walks

template <class F>
void GDIDATA::ForStructMembers(F&& visit) const {
  SharedMemory<GDIDATA*>* members = m_Properties.structMembers;
  if (members == nullptr) {
    return;
  }
  const uint32_t count = members->CountElements();
  uint32_t end = 0;
  for (uint32_t i = 0; i < count; ++i) {
    GDIDATA* member = nullptr;
    if (members->Read(i, member) != 0 || member == nullptr) {
      continue;
    }
    const uint32_t start = i == 0 ? 0 : AlignUp(end, member->GetEffectiveAlignment());
    visit(i, member, start);
    end = start + member->GetSize();
  }
}

template <class F>
void GDIDATA::ForSelectedMembers(int32_t value, F&& visit) const {
  SharedMemory<TUnionMember>* members = m_Properties.unionMembers;
  if (members == nullptr) {
    return;
  }
  const uint32_t count = members->CountElements();
  bool matched = false;
  for (uint32_t i = 0; i < count; ++i) {
    TUnionMember member;
    if (members->Read(i, member) == 0 && member.node != nullptr && member.isDefault == 0 &&
        member.caseLabel == value) {
      matched = true;
      visit(i, member.node);
    }
  }
  if (matched) {
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    TUnionMember member;
    if (members->Read(i, member) == 0 && member.node != nullptr && member.isDefault != 0) {
      visit(i, member.node);
    }
  }
}

int32_t GDIDATA::SwitchValueAt(const uint8_t* data) const {
  const GDIDATA* switchNode = m_Properties.switchNode;
  if (switchNode == nullptr || data == nullptr) {
    return -1;
  }
  switch (switchNode->m_DataType) {
    case dt_Float:
      return Truncate(ReadValue<float>(data));
    case dt_Double:
      return Truncate(ReadValue<double>(data));
    case dt_Char:
      return ReadValue<int8_t>(data);
    case dt_Boolean:
      return ReadValue<uint8_t>(data);
    case dt_Long:
    case dt_ULong:
      return ReadValue<int32_t>(data);
    case dt_Short:
    case dt_Enum:
      return ReadValue<int16_t>(data);
    case dt_UShort:
      return ReadValue<uint16_t>(data);
    default:
      return -1;
  }
}

bool GDIDATA::IsSimpleType() const {
  return (m_DataType >= dt_Float && m_DataType <= dt_Octet) || m_DataType == dt_Enum ||
         m_DataType == dt_DevFuncRef || m_DataType == dt_DevFuncRef44;
}

bool GDIDATA::HasSequence() const {
  switch (m_DataType) {
    case dt_Sequence:
      return true;
    case dt_Array:
      return m_Properties.elementType != nullptr && m_Properties.elementType->HasSequence();
    case dt_Struct: {
      bool found = false;
      ForStructMembers([&](uint32_t, GDIDATA* member, uint32_t) { found = found || member->HasSequence(); });
      return found;
    }
    case dt_Union: {
      SharedMemory<TUnionMember>* members = m_Properties.unionMembers;
      const uint32_t count = members != nullptr ? members->CountElements() : 0;
      for (uint32_t i = 0; i < count; ++i) {
        TUnionMember member;
        if (members->Read(i, member) == 0 && member.node != nullptr && member.node->HasSequence()) {
          return true;
        }
      }
      return false;
    }
    default:
      return false;
  }
}

void GDIDATA::SetFixedLayout(uint16_t alignment) {
  DATAPROPERTIES& p = m_Properties;
  ForStructMembers([&](uint32_t, GDIDATA* member, uint32_t) { member->SetFixedLayout(alignment); });
  SharedMemory<TUnionMember>* members = p.unionMembers;
  const uint32_t count = members != nullptr ? members->CountElements() : 0;
  for (uint32_t i = 0; i < count; ++i) {
    TUnionMember member;
    if (members->Read(i, member) == 0 && member.node != nullptr) {
      member.node->SetFixedLayout(alignment);
    }
  }
  if (p.switchNode != nullptr) {
    p.switchNode->SetFixedLayout(alignment);
  }
  if (p.elementType != nullptr) {
    p.elementType->SetFixedLayout(alignment);
  }
  m_FixedAlignment = alignment;
  UpdateSize();
}

// ------------------------------------------------------------ guard

template <class F>
uint32_t GDIDATA::Guarded(F&& walk) const {
  if (m_pDriver != nullptr && !m_pDriver->IsExceptionHandlingEnabled()) {
    walk();
    return 0;
  }
  return platform::Guarded(walk);
}

void GDIDATA::ReportException(GDIINSTANCE* object, int16_t code) const {
  if (m_pDriver != nullptr) {
    m_pDriver->ReportException(object, code);
  }
}

// ------------------------------------------------------------ bind

int16_t GDIDATA::BindAt(uint8_t* position, uint32_t count) {
  if (m_bOwnsBlock != 0) {
    // A node with a block of its own stays bound there.
    if (position != m_pData) {
      return 0;
    }
  } else {
    m_pData = position;
  }
  DATAPROPERTIES& p = m_Properties;
  int16_t result = 0;
  switch (m_DataType) {
    case dt_Struct:
      ForStructMembers([&](uint32_t, GDIDATA* member, uint32_t offset) {
        if (result == 0) {
          result = member->BindAt(position + offset, 0);
        }
      });
      return result;
    case dt_Union: {
      if (p.switchNode != nullptr) {
        result = p.switchNode->BindAt(position, 0);
      }
      uint8_t* members = position + GetUnionMemberOffset();
      ForSelectedMembers(SwitchValueAt(position), [&](uint32_t, GDIDATA* member) {
        if (result != 0) {
          return;
        }
        if (member->m_bOwnsBlock != 0) {
          member->MoveValueInto(members);
        } else {
          result = member->BindAt(members, 0);
        }
      });
      return result;
    }
    case dt_Array: {
      GDIDATA* elementType = p.elementType;
      if (elementType == nullptr) {
        return 0;
      }
      elementType->DropSeparateValues();
      const size_t size = elementType->GetSize();
      for (uint32_t i = 0; i < p.maxElements && result == 0; ++i) {
        result = elementType->BindAt(position + i * size, 0);
      }
      if (p.arrayElements != nullptr) {
        for (uint32_t i = 0; i < p.maxElements; ++i) {
          if (p.arrayElements[i] != nullptr) {
            p.arrayElements[i]->RemapAt(position + i * size);
          }
        }
      }
      return result;
    }
    case dt_Sequence:
      return BindSequenceAt(position, count);
    default:
      return 0;
  }
}

int16_t GDIDATA::BindSequenceAt(uint8_t* position, uint32_t count) {
  DATAPROPERTIES& p = m_Properties;
  p.currentLength = position + kLengthSlot;
  p.elementBuffer = ReadPointer(position + kBufferSlot);
  if (count == 0) {
    // A fresh record: whatever lay here before is no buffer.
    WriteWord(position, p.maxElements);
    WriteWord(position + kLengthSlot, 0);
    WritePointer(position + kBufferSlot, nullptr);
    p.elementBuffer = nullptr;
    if (p.maxElements > 0) {
      return MakeElementBuffer(position, p.maxElements);
    }
    RemapAt(position);
    return 0;
  }
  if (ReadWord(position) >= count) {
    WriteWord(position + kLengthSlot, count);
    return 0;
  }
  const bool version42 = m_pDriver != nullptr && m_pDriver->IsVersion42() != 0;
  if (version42 && p.maxElements > 0) {
    return COERR_MEMORY;
  }
  const int16_t released = ReleaseAt(position);
  if (released != 0) {
    return released;
  }
  WriteWord(position, version42 ? p.maxElements : count);
  WriteWord(position + kLengthSlot, count);
  return MakeElementBuffer(position, count);
}

int16_t GDIDATA::MakeElementBuffer(uint8_t* position, uint32_t elements) {
  DATAPROPERTIES& p = m_Properties;
  GDIDATA* elementType = p.elementType;
  const uint64_t bytes = elementType != nullptr ? uint64_t{elements} * elementType->GetSize() : 0;
  if (bytes == 0) {
    return 0;
  }
  if (bytes > UINT32_MAX) {
    WriteWord(position + kLengthSlot, 0);
    return COERR_MEMORY;
  }
  void* block = nullptr;
  const int16_t allocated = PaAllocate(static_cast<uint32_t>(bytes), block);
  if (allocated == COCODE_ENTRY_MISSING) {
    return allocated;
  }
  if (allocated != 0 || block == nullptr) {
    WriteWord(position + kLengthSlot, 0);
    return COERR_MEMORY;
  }
  auto* buffer = static_cast<uint8_t*>(block);
  std::memset(buffer, 0, static_cast<size_t>(bytes));
  WritePointer(position + kBufferSlot, buffer);
  p.elementBuffer = buffer;
  elementType->DropSeparateValues();
  const size_t size = elementType->GetSize();
  for (uint32_t i = 0; i < elements; ++i) {
    if (elementType->BindAt(buffer + i * size, 0) != 0) {
      return COERR_MEMORY;
    }
  }
  if (elements > 0) {
    elementType->RemapAt(buffer);
  }
  SharedMemory<GDIDATA*>* list = p.sequenceElements;
  const uint32_t count = list != nullptr ? list->CountElements() : 0;
  for (uint32_t i = 0; i < count; ++i) {
    GDIDATA* element = nullptr;
    if (list->Read(i, element) == 0 && element != nullptr) {
      element->RemapAt(i < elements ? buffer + i * size : nullptr);
    }
  }
  return 0;
}

// ------------------------------------------------------------ re-map

void GDIDATA::RemapAt(uint8_t* data) {
  if (m_bOwnsBlock != 0) {
    data = m_pData;
  } else {
    m_pData = data;
  }
  DATAPROPERTIES& p = m_Properties;
  switch (m_DataType) {
    case dt_Struct:
      ForStructMembers([&](uint32_t, GDIDATA* member, uint32_t offset) {
        member->RemapAt(data != nullptr ? data + offset : nullptr);
      });
      break;
    case dt_Union: {
      if (p.switchNode != nullptr) {
        p.switchNode->RemapAt(data);
      }
      SharedMemory<TUnionMember>* members = p.unionMembers;
      const uint32_t count = members != nullptr ? members->CountElements() : 0;
      for (uint32_t i = 0; i < count; ++i) {
        TUnionMember member;
        if (members->Read(i, member) == 0 && member.node != nullptr) {
          member.node->RemapAt(nullptr);
        }
      }
      if (data != nullptr) {
        uint8_t* at = data + GetUnionMemberOffset();
        ForSelectedMembers(SwitchValueAt(data), [&](uint32_t, GDIDATA* member) {
          // The label in the block selects a member that kept a value
          // apart: the block's value is the one to show.
          if (member->m_bOwnsBlock != 0) {
            member->DropSeparateValues();
          }
          member->RemapAt(at);
        });
      }
      break;
    }
    case dt_Array: {
      const size_t size = p.elementType != nullptr ? p.elementType->GetSize() : 0;
      if (p.elementType != nullptr) {
        p.elementType->LeaveViewedElement(data);
        p.elementType->RemapAt(data);
      }
      if (p.arrayElements != nullptr) {
        for (uint32_t i = 0; i < p.maxElements; ++i) {
          if (p.arrayElements[i] != nullptr) {
            p.arrayElements[i]->RemapAt(data != nullptr ? data + i * size : nullptr);
          }
        }
      }
      break;
    }
    case dt_Sequence: {
      uint8_t* buffer = nullptr;
      uint32_t bound = 0;
      if (data != nullptr) {
        p.currentLength = data + kLengthSlot;
        buffer = ReadPointer(data + kBufferSlot);
        bound = std::max(ReadWord(data), ReadWord(data + kLengthSlot));
      } else {
        p.currentLength = nullptr;
      }
      p.elementBuffer = buffer;
      // Element nodes past the buffer's end view nothing.
      const size_t size = p.elementType != nullptr ? p.elementType->GetSize() : 0;
      if (p.elementType != nullptr) {
        uint8_t* first = buffer != nullptr && bound > 0 ? buffer : nullptr;
        p.elementType->LeaveViewedElement(first);
        p.elementType->RemapAt(first);
      }
      SharedMemory<GDIDATA*>* list = p.sequenceElements;
      const uint32_t count = list != nullptr ? list->CountElements() : 0;
      for (uint32_t i = 0; i < count; ++i) {
        GDIDATA* element = nullptr;
        if (list->Read(i, element) == 0 && element != nullptr) {
          element->RemapAt(buffer != nullptr && i < bound ? buffer + i * size : nullptr);
        }
      }
      break;
    }
    default:
      break;
  }
}

template <class F>
int16_t GDIDATA::ReportedWalk(F&& walk) {
  const uint32_t exception = Guarded(walk);
  if (exception == 0) {
    return 0;
  }
  const int16_t code = platform::MapExceptionCode(exception);
  ReportException(this, code);
  return code;
}

void GDIDATA::ReselectUnions() {
  DATAPROPERTIES& p = m_Properties;
  switch (m_DataType) {
    case dt_Union:
      if (m_pData != nullptr) {
        RemapAt(m_pData);
      }
      break;
    case dt_Struct:
      ForStructMembers([](uint32_t, GDIDATA* member, uint32_t) { member->ReselectUnions(); });
      break;
    case dt_Array:
      if (p.elementType != nullptr) {
        p.elementType->ReselectUnions();
      }
      if (p.arrayElements != nullptr) {
        for (uint32_t i = 0; i < p.maxElements; ++i) {
          if (p.arrayElements[i] != nullptr) {
            p.arrayElements[i]->ReselectUnions();
          }
        }
      }
      break;
    case dt_Sequence: {
      if (p.elementType != nullptr) {
        p.elementType->ReselectUnions();
      }
      SharedMemory<GDIDATA*>* list = p.sequenceElements;
      const uint32_t count = list != nullptr ? list->CountElements() : 0;
      for (uint32_t i = 0; i < count; ++i) {
        GDIDATA* element = nullptr;
        if (list->Read(i, element) == 0 && element != nullptr) {
          element->ReselectUnions();
        }
      }
      break;
    }
    default:
      break;
  }
}

int16_t GDIDATA::FollowWrittenLabels() {
  CInstanceSharedLock lock(*this);
  if (!lock.IsValid()) {
    return COERR_INVALIDOBJECT;
  }
  // A switch of a union in the tree moves the same members: one at a time.
  const auto blocks = HoldBlockLock();
  return ReportedWalk([&] { ReselectUnions(); });
}

int16_t GDIDATA::GuardedRemap(uint8_t* data) {
  return ReportedWalk([&] { RemapAt(data); });
}

// ------------------------------------------------------------ values kept apart

// A member that a union leaves unselected has no place in the union's bytes:
// what the application sets on it stays in a block of its own until a
// switch selects it (MoveValueInto) or a block the driver wrote does
// (RemapAt drops it).
std::recursive_mutex& GDIDATA::BlockLock() {
  return g_AllocationLock;
}

std::unique_lock<std::recursive_mutex> GDIDATA::HoldBlockLock() {
  return LockPassingTestPoint(g_AllocationLock, eTestPointBlockLockBusy, this);
}

void GDIDATA::MoveValueInto(uint8_t* position) {
  std::lock_guard<std::recursive_mutex> guard(g_AllocationLock);
  if (m_bOwnsBlock == 0) {
    return;
  }
  uint8_t* own = m_pData;
  if (own == nullptr || own == position) {
    return;
  }
  std::memcpy(position, own, m_Size);
  // The sequence buffers went along with the bytes: the block keeps none.
  std::memset(own, 0, m_Size);
  SetBlockAside();
  RemapAt(position);
}

// A value getter on another thread takes a node's place, then reads or
// writes there, and nothing orders it against a completion's re-map,
// another thread's switch or a report (imported into the node, or pointing
// the report's value at the driver's block) that moves the node off a block
// of its own. So such a block, with the sequence buffers recorded in it, is
// not given back then: it stays the node's until the node needs a block of
// its own again, leaves another one or goes, and a late reader meets a
// stale value, never freed memory.
void GDIDATA::SetBlockAside() {
  GiveBackBlockAside();
  m_pAside = m_pData;
  m_bOwnsBlock = 0;
  RemapAt(nullptr);
}

uint8_t* GDIDATA::TakeBlockAside() {
  uint8_t* block = std::exchange(m_pAside, nullptr);
  if (block != nullptr) {
    // The driver may have written the sequence records in it (an output
    // that a report moved off its block): released as a block in use is.
    GuardedRelease(block);
  }
  return block;
}

void GDIDATA::GiveBackBlockAside() {
  if (uint8_t* block = TakeBlockAside()) {
    GiveBack(block);
  }
}

void GDIDATA::LeaveViewedElement(const uint8_t* next) {
  if (next != m_pData) {
    DropSeparateValues();
  }
}

// ------------------------------------------------------------ release

int16_t GDIDATA::ReleaseAt(uint8_t* data) {
  if (data == nullptr) {
    return 0;
  }
  DATAPROPERTIES& p = m_Properties;
  int16_t result = 0;
  switch (m_DataType) {
    case dt_Struct:
      ForStructMembers([&](uint32_t, GDIDATA* member, uint32_t offset) {
        const int16_t released = member->ReleaseAt(data + offset);
        result = result != 0 ? result : released;
      });
      return result;
    case dt_Union: {
      uint8_t* at = data + GetUnionMemberOffset();
      ForSelectedMembers(SwitchValueAt(data), [&](uint32_t, GDIDATA* member) {
        const int16_t released = member->ReleaseAt(at);
        result = result != 0 ? result : released;
      });
      return result;
    }
    case dt_Array:
      if (p.elementType != nullptr && p.elementType->HasSequence()) {
        const size_t size = p.elementType->GetSize();
        for (uint32_t i = 0; i < p.maxElements; ++i) {
          const int16_t released = p.elementType->ReleaseAt(data + i * size);
          result = result != 0 ? result : released;
        }
      }
      return result;
    case dt_Sequence: {
      const uint32_t elements = std::max(ReadWord(data), ReadWord(data + kLengthSlot));
      WriteWord(data, 0);
      WriteWord(data + kLengthSlot, 0);
      uint8_t* buffer = ReadPointer(data + kBufferSlot);
      // A buffer is given back even when the record claims no elements:
      // nobody else would.
      if (buffer == nullptr) {
        return 0;
      }
      EngineTestPoint(eTestPointSequenceBufferTaken, this);
      if (p.elementType != nullptr && p.elementType->HasSequence()) {
        const size_t size = p.elementType->GetSize();
        for (uint32_t i = 0; i < elements; ++i) {
          const int16_t released = p.elementType->ReleaseAt(buffer + i * size);
          result = result != 0 ? result : released;
        }
      }
      if (PaFree(buffer) != 0) {
        return COCODE_ENTRY_MISSING;
      }
      WritePointer(data + kBufferSlot, nullptr);
      if (p.elementBuffer == buffer) {
        p.elementBuffer = nullptr;
      }
      return result;
    }
    default:
      return 0;
  }
}

int16_t GDIDATA::ReleaseSequenceBuffers() {
  if (m_pData == nullptr) {
    RemapAt(nullptr);
    return 0;
  }
  return GuardedRelease(m_pData);
}

int16_t GDIDATA::GuardedRelease(uint8_t* data) {
  int16_t result = 0;
  const uint32_t exception = Guarded([&] { result = ReleaseAt(data); });
  if (exception != 0) {
    std::fputs("$ Exception: Delete sequence data pointer\n", stderr);
    ReportException(this, COERR_MEMORY);
    return COERR_MEMORY;
  }
  return result;
}

void GDIDATA::GiveBack(uint8_t* block) const {
  const uint32_t exception = Guarded([&] { PaFree(block); });
  if (exception != 0) {
    std::fputs("$ Exception: Delete general data pointer\n", stderr);
    ReportException(nullptr, COERR_MEMORY);
  }
}

void GDIDATA::FreeBlock() {
  if (m_bOwnsBlock == 0 || m_pData == nullptr || g_PlatformAdapter.os_free == nullptr) {
    return;
  }
  GiveBack(m_pData);
  m_bOwnsBlock = 0;
  RemapAt(nullptr);
}

// ------------------------------------------------------------ allocate

int16_t GDIDATA::AllocateAndBind() {
  std::lock_guard<std::recursive_mutex> guard(g_AllocationLock);
  if (m_pData != nullptr || m_Size == 0) {
    return 0;
  }
  void* block = TakeBlockAside();
  if (block == nullptr) {
    const int16_t allocated = PaAllocate(m_Size, block);
    if (allocated != 0) {
      return allocated;
    }
  }
  std::memset(block, 0, m_Size);
  m_pData = static_cast<uint8_t*>(block);
  m_bOwnsBlock = 1;
  if (BindAt(m_pData, 0) != 0) {
    ReleaseAt(m_pData);
    FreeBlock();
    return COERR_MEMORY;
  }
  return 0;
}

int16_t GDIDATA::AllocateData() {
  CInstanceSharedLock lock(*this);
  if (!lock.IsValid()) {
    return COERR_INVALIDOBJECT;
  }
  return AllocateAndBind();
}

int16_t GDIDATA::SetDataPtr(uint8_t* data) {
  CInstanceSharedLock lock(*this);
  if (!lock.IsValid()) {
    return COERR_INVALIDOBJECT;
  }
  if (m_bOwnsBlock != 0 && data != m_pData) {
    // The node leaves its own block for another (a report's value that a
    // getter gave a block of its own, for the next report's block): a
    // getter on another thread may still read it, so it is set aside.
    const auto blocks = HoldBlockLock();
    SetBlockAside();
  }
  return GuardedRemap(data);
}

int16_t GDIDATA::RefreshData() {
  CInstanceSharedLock lock(*this);
  if (!lock.IsValid()) {
    return COERR_INVALIDOBJECT;
  }
  return GuardedRemap(m_pData);
}

// ------------------------------------------------------------ import

int16_t GDIDATA::ImportAt(uint8_t* to, const GDIDATA& source, const uint8_t* from) {
  if (source.m_DataType != m_DataType) {
    return COCODE_WRONG_DATATYPE;
  }
  DATAPROPERTIES& p = m_Properties;
  const DATAPROPERTIES& s = source.m_Properties;
  int16_t result = 0;
  switch (m_DataType) {
    case dt_Struct: {
      std::vector<std::pair<GDIDATA*, uint32_t>> sources;
      source.ForStructMembers(
          [&](uint32_t, GDIDATA* member, uint32_t offset) { sources.emplace_back(member, offset); });
      ForStructMembers([&](uint32_t i, GDIDATA* member, uint32_t offset) {
        if (result == 0) {
          result = i < sources.size()
                       ? member->ImportAt(to + offset, *sources[i].first, from + sources[i].second)
                       : COCODE_NODE_MISSING;
        }
      });
      return result;
    }
    case dt_Sequence: {
      const uint32_t capacity = ReadWord(from);
      const uint32_t length = ReadWord(from + kLengthSlot);
      const uint8_t* elements = ReadPointer(from + kBufferSlot);
      WriteWord(to, capacity);
      WriteWord(to + kLengthSlot, length);
      // Never the driver's buffer: this block gets its own.
      WritePointer(to + kBufferSlot, nullptr);
      p.maxElements = capacity;
      const uint32_t count = capacity != 0 ? capacity : length;
      GDIDATA* elementType = p.elementType;
      if (count == 0 || elementType == nullptr || s.elementType == nullptr) {
        return 0;
      }
      const uint64_t bytes = uint64_t{count} * elementType->GetSize();
      if (bytes == 0) {
        return 0;
      }
      if (bytes > UINT32_MAX) {
        return COERR_MEMORY;
      }
      void* block = nullptr;
      const int16_t allocated = PaAllocate(static_cast<uint32_t>(bytes), block);
      if (allocated != 0) {
        return allocated;
      }
      auto* buffer = static_cast<uint8_t*>(block);
      std::memset(buffer, 0, static_cast<size_t>(bytes));
      WritePointer(to + kBufferSlot, buffer);
      if (elements == nullptr) {
        return 0;
      }
      if (elementType->IsSimpleType() && elementType->GetSize() == s.elementType->GetSize()) {
        std::memcpy(buffer, elements, static_cast<size_t>(bytes));
        return 0;
      }
      const size_t size = elementType->GetSize();
      const size_t sourceSize = s.elementType->GetSize();
      for (uint32_t i = 0; i < count && result == 0; ++i) {
        result = elementType->ImportAt(buffer + i * size, *s.elementType, elements + i * sourceSize);
      }
      return result;
    }
    case dt_Union: {
      if (p.switchNode != nullptr && s.switchNode != nullptr) {
        std::memcpy(to, from, std::min(p.switchNode->GetSize(), s.switchNode->GetSize()));
      }
      uint8_t* at = to + GetUnionMemberOffset();
      const uint8_t* sourceAt = from + source.GetUnionMemberOffset();
      ForSelectedMembers(SwitchValueAt(to), [&](uint32_t i, GDIDATA* member) {
        TUnionMember sourceMember;
        if (result == 0) {
          result = s.unionMembers != nullptr && s.unionMembers->Read(i, sourceMember) == 0 &&
                           sourceMember.node != nullptr
                       ? member->ImportAt(at, *sourceMember.node, sourceAt)
                       : COCODE_NODE_MISSING;
        }
      });
      return result;
    }
    case dt_Array: {
      GDIDATA* elementType = p.elementType;
      if (elementType == nullptr || s.elementType == nullptr) {
        return COCODE_NODE_MISSING;
      }
      const uint32_t count = std::min(p.maxElements, s.maxElements);
      const size_t size = elementType->GetSize();
      const size_t sourceSize = s.elementType->GetSize();
      if (elementType->IsSimpleType() && size == sourceSize) {
        std::memcpy(to, from, count * size);
        return 0;
      }
      for (uint32_t i = 0; i < count && result == 0; ++i) {
        result = elementType->ImportAt(to + i * size, *s.elementType, from + i * sourceSize);
      }
      return result;
    }
    default:
      std::memcpy(to, from, std::min(m_Size, source.m_Size));
      return 0;
  }
}

int16_t GDIDATA::ImportData(const GDIDATA* source) {
  if (source == nullptr) {
    return COCODE_NODE_MISSING;
  }
  m_ObjSave.LockExclusive(true);
  if (!IsObjectValid()) {
    m_ObjSave.UnLockExclusive();
    return COERR_INVALIDOBJECT;
  }
  const auto blocks = HoldBlockLock();
  if (m_bOwnsBlock != 0) {
    // The values go into a new block: a getter on another thread may still
    // read the old one (the output a display thread polls while the
    // driver's reports come in), which is set aside with its buffers.
    SetBlockAside();
  } else {
    // What the node's place holds now is overwritten: its buffers go back.
    ReleaseSequenceBuffers();
  }
  if (m_pData == nullptr && m_Size != 0) {
    void* block = nullptr;
    const int16_t allocated = PaAllocate(m_Size, block);
    if (allocated != 0) {
      m_ObjSave.UnLockExclusive();
      return allocated;
    }
    std::memset(block, 0, m_Size);
    m_pData = static_cast<uint8_t*>(block);
    m_bOwnsBlock = 1;
  }
  int16_t result = 0;
  const uint8_t* from = source->m_pData;
  if (m_pData != nullptr && from != nullptr) {
    uint8_t* to = m_pData;
    const uint32_t exception = Guarded([&] { result = ImportAt(to, *source, from); });
    if (exception != 0) {
      result = platform::MapExceptionCode(exception);
      ReportException(this, result);
    }
  }
  if (result != 0) {
    ReleaseAt(m_pData);
    FreeBlock();
  }
  RemapAt(m_pData);
  m_ObjSave.UnLockExclusive();
  return result;
}

// ------------------------------------------------------------ release, resize

int16_t GDIDATA::ReleaseData() {
  if (m_ObjSave.LockExclusive(false) != 0) {
    return COERR_OBJECTLOCKED;
  }
  if (IsObjectValid()) {
    const auto blocks = HoldBlockLock();
    ReleaseSequenceBuffers();
    if (m_DataType == dt_Sequence && m_Properties.elementType != nullptr) {
      m_Properties.elementType->RemapAt(nullptr);
    }
    FreeBlock();
  }
  m_ObjSave.UnLockExclusive();
  return 0;
}

int16_t GDIDATA::SetSwitchValue(const void* source) {
  // Exclusive: two switches at once would both give back the buffers of
  // the member selected before, and both bind the new one.
  if (m_ObjSave.LockExclusive(false) != 0) {
    EngineTestPoint(eTestPointUnionBusy, this);
    m_ObjSave.LockExclusive(true);
  }
  const int16_t result = ChangeSwitch(source);
  m_ObjSave.UnLockExclusive();
  return result;
}

int16_t GDIDATA::ChangeSwitch(const void* source) {
  if (!IsObjectValid()) {
    return COERR_INVALIDOBJECT;
  }
  if (m_DataType != dt_Union) {
    return COCODE_WRONG_DATATYPE;
  }
  if (source == nullptr || m_Properties.switchNode == nullptr) {
    return COCODE_NODE_MISSING;
  }
  const auto blocks = HoldBlockLock();
  if (m_pData == nullptr && (TakePlace() != 0 || m_pData == nullptr)) {
    return COERR_MEMORY;
  }
  const int16_t released = ReleaseSequenceBuffers();
  if (released != 0) {
    return released;
  }
  std::memcpy(m_pData, source, m_Properties.switchNode->GetSize());
  // Bound before the re-map: a newly selected member that kept a value
  // apart takes it into the union here, where the re-map would drop it as
  // it drops one the driver's block selects.
  const int16_t bound = BindAt(m_pData, 0);
  const int16_t remapped = GuardedRemap(m_pData);
  return bound != 0 ? bound : remapped;
}

int16_t GDIDATA::SetCurrentSize(uint32_t count) {
  {
    CInstanceSharedLock lock(*this);
    if (!lock.IsValid()) {
      return COERR_INVALIDOBJECT;
    }
    if (m_DataType != dt_Sequence) {
      return COCODE_WRONG_DATATYPE;
    }
  }
  m_ObjSave.LockExclusive(true);
  int16_t result = COERR_INVALIDOBJECT;
  if (IsObjectValid()) {
    // The place is taken under the lock of blocks too: the switch of a
    // union the sequence lies in may move it off its place meanwhile.
    const auto blocks = HoldBlockLock();
    if (m_pData == nullptr && (TakePlace() != 0 || m_pData == nullptr)) {
      result = COERR_MEMORY;
    } else if (count == 0) {
      // Emptying keeps the buffer for the next elements.
      WriteWord(m_pData + kLengthSlot, 0);
      result = 0;
    } else {
      result = BindSequenceAt(m_pData, count);
    }
  }
  m_ObjSave.UnLockExclusive();
  return result;
}

int16_t GDIDATA::GetCurrentSize(uint32_t& count) {
  count = 0;
  m_ObjSave.LockExclusive(true);
  const bool valid = IsObjectValid() != 0;
  if (valid && m_DataType == dt_Sequence && m_pData != nullptr) {
    count = ReadWord(m_pData + kLengthSlot);
  }
  m_ObjSave.UnLockExclusive();
  return valid ? 0 : COERR_INVALIDOBJECT;
}

// ------------------------------------------------------------ data monitor

void GDIDATA::MonitorValues(const STRING& prefix, const uint8_t* position) {
  const uint8_t* at = position != nullptr ? position : m_pData;
  if (at == nullptr) {
    return;
  }
  STRING label = IsBlank(m_Name) ? m_InstanceName : m_Name;
  if (!IsBlank(prefix)) {
    label = prefix + STRING(".") + label;
  }
  const char* name = Text(label);
  CEngineProtocol& protocol = g_DriverProtocol;
  const DATAPROPERTIES& p = m_Properties;
  switch (m_DataType) {
    case dt_Float:
      protocol.MonitorFloatValue(name, kMonitorText, at);
      break;
    case dt_Double:
      protocol.MonitorDoubleValue(name, kMonitorText, at);
      break;
    case dt_Char:
      protocol.MonitorCharValue(name, kMonitorText, at, false);
      break;
    case dt_Octet:
      protocol.MonitorCharValue(name, kMonitorText, at, true);
      break;
    case dt_Boolean:
      protocol.MonitorBooleanValue(name, kMonitorText, at);
      break;
    case dt_Long:
      protocol.MonitorLongValue(name, kMonitorText, at);
      break;
    case dt_Short:
    case dt_Enum:
      protocol.MonitorShortValue(name, kMonitorText, at);
      break;
    case dt_ULong:
      protocol.MonitorULongValue(name, kMonitorText, at);
      break;
    case dt_UShort:
      protocol.MonitorUShortValue(name, kMonitorText, at);
      break;
    case dt_DevFuncRef:
    case dt_DevFuncRef44:
      protocol.MonitorULongPair(name, kMonitorText, at);
      break;
    case dt_Struct:
      ForStructMembers(
          [&](uint32_t, GDIDATA* member, uint32_t offset) { member->MonitorValues(label, at + offset); });
      break;
    case dt_Sequence: {
      protocol.MonitorULongValue(Text(label + STRING(" - Current Length")), kMonitorText, at + kLengthSlot);
      const uint32_t length = ReadWord(at + kLengthSlot);
      const uint8_t* buffer = ReadPointer(at + kBufferSlot);
      if (buffer != nullptr && p.elementType != nullptr) {
        const size_t size = p.elementType->GetSize();
        for (uint32_t i = 0; i < length; ++i) {
          p.elementType->MonitorValues(label, buffer + i * size);
        }
      }
      break;
    }
    case dt_Union: {
      if (p.switchNode != nullptr) {
        p.switchNode->MonitorValues(label, at);
      }
      const uint8_t* members = at + GetUnionMemberOffset();
      ForSelectedMembers(SwitchValueAt(at),
                         [&](uint32_t, GDIDATA* member) { member->MonitorValues(label, members); });
      break;
    }
    case dt_Array:
      if (p.elementType != nullptr) {
        const size_t size = p.elementType->GetSize();
        for (uint32_t i = 0; i < p.maxElements; ++i) {
          p.elementType->MonitorValues(label, at + i * size);
        }
      }
      break;
    default:
      break;
  }
}

// ------------------------------------------------------------ delivered blocks

int16_t GDIDATA::ReleaseBuffersInPlace() {
  CInstanceSharedLock lock(*this);
  if (!lock.IsValid()) {
    return COERR_INVALIDOBJECT;
  }
  return ReleaseSequenceBuffers();
}

// ------------------------------------------------------------ function references

int16_t GDIDATA::GetDevFuncReference(THeld<GDIDEVICEFUNCTION>& deviceFunction) {
  deviceFunction.reset();
  if (m_DataType != dt_DevFuncRef && m_DataType != dt_DevFuncRef44) {
    return COCODE_WRONG_DATATYPE;
  }
  const uint8_t* data = GetDataPtr();
  if (m_pVDConnection == nullptr || data == nullptr) {
    return 0;
  }
  // Found by its number and held: a value of the application's own may
  // outlive its connection.
  const THeld<VDCONNECTION> connection = VDCONNECTION::HoldBySerial(m_VDSerial);
  if (connection == nullptr) {
    return COERR_INVALIDOBJECT;
  }
  const uint32_t interfaceId = ReadWord(data);
  const uint32_t handle = ReadWord(data + sizeof(uint32_t));
  return connection->GetDynamicDeviceFunction(handle, interfaceId, deviceFunction);
}

int16_t GDIDATA::SetDevFuncReference(GDIDEVICEFUNCTION* deviceFunction) {
  if (m_DataType != dt_DevFuncRef && m_DataType != dt_DevFuncRef44) {
    return COCODE_WRONG_DATATYPE;
  }
  // The reference keeps only the interface id and the handle and is
  // resolved on this value's connection: another connection's function
  // would come back as a dynamic function nobody made. A value without a
  // connection (connecting data) takes any.
  if (deviceFunction != nullptr && m_pVDConnection != nullptr &&
      VDCONNECTION::BindingOf(deviceFunction->GetVDObj()).serial != m_VDSerial) {
    return COERR_DEVFUNCNOTFOUND;
  }
  uint8_t* data = GetDataPtr();
  if (data == nullptr) {
    return COERR_INVALIDOBJECT;
  }
  WriteWord(data, deviceFunction != nullptr ? deviceFunction->GetId() : 0);
  WriteWord(data + sizeof(uint32_t), deviceFunction != nullptr ? deviceFunction->GetFOHandle() : 0);
  return 0;
}
