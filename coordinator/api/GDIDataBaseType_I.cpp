/*
 * Gives an application typed and raw access to one engine data node: the shared base behaviour,
 * the scalar classes, the device-function reference and the enumeration. A scalar setter or getter
 * takes the object's lock shared, checks the node, copies the bytes to or from the node's block
 * and then reports them to the log and the monitor. That work sits in three templates, which the
 * small value descriptions below adapt to each type. Raw and scalar writes both pass through
 * WriteNode, so that a union learns of a new switch value. BindNode has to link object and node
 * first: until then the setters answer COERR_INVALIDOBJECT and the scalar getters 0.
 */
#include "GDIDataBaseType_I.h"

#include <cstring>
#include <mutex>

#include "COErr.h"
#include "DCD_APIClasses_src/DCDObjectViews.h"
#include "DataTypeMapping.h"
#include "EngineTestPoint.h"
#include "GDIData.h"
#include "GDIDeviceFunction.h"
#include "GDIDeviceFunction_I.h"
#include "GDIEngine.h"

// Values are read and written straight in the node's place in its block,
// which follows the driver's alignment: every access copies bytes.

namespace {

// The range of a DCD simple type, by field: 0 minimum, 1 maximum, 2 step.
enum TRangeField { kMin = 0, kMax = 1, kStep = 2 };

// One description per value class: the value type, its two lines and the
// range fields of the DCD simple type in the width of the class.
struct TShortValue {
  using Type = int16_t;
  static void Log(const char* name, const char* op, const void* at) { g_MonitorLog.LogShortValue(name, op, at); }
  static void Monitor(const char* name, bool set, const void* at) {
    GDIENGINE::MonitorShortValue(name, set, static_cast<const int16_t*>(at));
  }
  // Any field other than kMin and kMax reads the step, so f has to be a TRangeField. The other
  // descriptions with a Range keep this signature, which is what RangeValue calls.
  static Type Range(const DCDParser::CDataTypeSimple& t, int f) {
    return f == kMin ? t.GetShortMin() : f == kMax ? t.GetShortMax() : t.GetShortStep();
  }
};

struct TUShortValue {
  using Type = uint16_t;
  static void Log(const char* name, const char* op, const void* at) { g_MonitorLog.LogUShortValue(name, op, at); }
  static void Monitor(const char* name, bool set, const void* at) {
    GDIENGINE::MonitorUShortValue(name, set, static_cast<const uint16_t*>(at));
  }
  // Unsigned ranges come from the signed getters and are converted modulo 65536: a signed minimum
  // of -1 comes out as 65535.
  static Type Range(const DCDParser::CDataTypeSimple& t, int f) {
    return static_cast<Type>(TShortValue::Range(t, f));
  }
};

struct TLongValue {
  using Type = int32_t;
  static void Log(const char* name, const char* op, const void* at) { g_MonitorLog.LogLongValue(name, op, at); }
  static void Monitor(const char* name, bool set, const void* at) {
    GDIENGINE::MonitorLongValue(name, set, static_cast<const int32_t*>(at));
  }
  static Type Range(const DCDParser::CDataTypeSimple& t, int f) {
    return f == kMin ? t.GetLongMin() : f == kMax ? t.GetLongMax() : t.GetLongStep();
  }
};

struct TULongValue {
  using Type = uint32_t;
  static void Log(const char* name, const char* op, const void* at) { g_MonitorLog.LogULongValue(name, op, at); }
  static void Monitor(const char* name, bool set, const void* at) {
    GDIENGINE::MonitorULongValue(name, set, static_cast<const uint32_t*>(at));
  }
  // The same conversion in 32 bits: a signed -1 comes out as 4294967295.
  static Type Range(const DCDParser::CDataTypeSimple& t, int f) { return static_cast<Type>(TLongValue::Range(t, f)); }
};

struct TFloatValue {
  using Type = float;
  static void Log(const char* name, const char* op, const void* at) { g_MonitorLog.LogFloatValue(name, op, at); }
  static void Monitor(const char* name, bool set, const void* at) {
    GDIENGINE::MonitorFloatValue(name, set, static_cast<const float*>(at));
  }
  static Type Range(const DCDParser::CDataTypeSimple& t, int f) {
    return f == kMin ? t.GetFloatMin() : f == kMax ? t.GetFloatMax() : t.GetFloatStep();
  }
};

struct TDoubleValue {
  using Type = double;
  static void Log(const char* name, const char* op, const void* at) { g_MonitorLog.LogDoubleValue(name, op, at); }
  static void Monitor(const char* name, bool set, const void* at) {
    GDIENGINE::MonitorDoubleValue(name, set, static_cast<const double*>(at));
  }
  static Type Range(const DCDParser::CDataTypeSimple& t, int f) {
    return f == kMin ? t.GetDoubleMin() : f == kMax ? t.GetDoubleMax() : t.GetDoubleStep();
  }
};

struct TCharValue {
  using Type = char;
  static void Log(const char* name, const char* op, const void* at) { g_MonitorLog.LogCharValue(name, op, at); }
  static void Monitor(const char* name, bool set, const void* at) {
    GDIENGINE::MonitorCharValue(name, set, static_cast<const char*>(at), false);
  }
  static Type Range(const DCDParser::CDataTypeSimple& t, int f) {
    return static_cast<Type>(f == kMin ? t.GetCharMin() : f == kMax ? t.GetCharMax() : t.GetCharStep());
  }
};

struct TUCharValue {
  using Type = unsigned char;
  // Octets share the char routines for log and monitor; only the value type and the range
  // conversion differ from TCharValue.
  static void Log(const char* name, const char* op, const void* at) { g_MonitorLog.LogCharValue(name, op, at); }
  static void Monitor(const char* name, bool set, const void* at) {
    GDIENGINE::MonitorCharValue(name, set, static_cast<const char*>(at), false);
  }
  static Type Range(const DCDParser::CDataTypeSimple& t, int f) { return static_cast<Type>(TCharValue::Range(t, f)); }
};

// Has no Range, so RangeValue cannot be instantiated with it; GDIDataBoolean_I accordingly
// declares no range getters.
struct TBooleanValue {
  using Type = unsigned char;
  static void Log(const char* name, const char* op, const void* at) { g_MonitorLog.LogBooleanValue(name, op, at); }
  static void Monitor(const char* name, bool set, const void* at) {
    GDIENGINE::MonitorBooleanValue(name, set, static_cast<const uint8_t*>(at));
  }
};

}  // namespace

// ------------------------------------------------------------ base

// Values take their lock without a method frame: the lock-order check
// gets their kind here.
GDIDataBaseType_I::GDIDataBaseType_I(GDIDATATYPE type) : m_Type(type) {
  lockorder::Name(&m_ObjSave, "GDIDataBaseType_I");
}

// The derived destructors call Deactivate themselves as well: when this body runs, the derived
// part with its embedded facade is already destroyed, and a method still running there would have
// lost it.
GDIDataBaseType_I::~GDIDataBaseType_I() {
  // Waits for running methods before the members go.
  Deactivate();
}

// Takes no lock itself; the methods here call it with m_ObjSave held, so that the answer still
// holds while they use the node. The null test has to stand before IsRetired.
bool GDIDataBaseType_I::IsBound() const {
  return m_bObjActivated && m_pNode != nullptr && !m_pNode->IsRetired();
}

// BindNode attaches the object as a GDIDataBaseType_I pointer, and the cast relies on exactly that
// type having been stored.
GDIDataBaseType_I* GDIDataBaseType_I::ValueOf(GDIDATA* node) {
  return node != nullptr ? static_cast<GDIDataBaseType_I*>(node->GetAPIObject()) : nullptr;
}

GDIDataBaseType* GDIDataBaseType_I::FacadeOf(GDIDATA* node) {
  GDIDataBaseType_I* value = ValueOf(node);
  return value != nullptr ? value->GetFacade() : nullptr;
}

void GDIDataBaseType_I::DeleteValueOf(GDIDATA* node) {
  GDIDataBaseType_I* value = ValueOf(node);
  if (value != nullptr) {
    // Tells the lock-order check that the value's lock may be taken while the lock of the value
    // that contains it is held.
    const lockorder::CNested nested(nullptr, kValueOfMember);
    CDeferredFrees::Dispose(value);
    // Without this the node would keep pointing at the disposed object, and the next ValueOf would
    // hand it out.
    node->SetAPIObject(nullptr);
  }
}

// A null identifier is accepted: the call then only tells whether the object is bound. The name is
// limited to the 256 bytes of the caller's array.
int16_t GDIDataBaseType_I::GDICOGetIdentifier(char (*identifier)[256]) {
  CSharedLock lock(m_ObjSave);
  if (!IsBound()) {
    return COERR_INVALIDOBJECT;
  }
  if (identifier != nullptr) {
    CopyBoundedText(*identifier, sizeof *identifier, m_pNode->GetInstanceName().AsCharPtr());
  }
  return 0;
}

// This getter and the two after it take no lock and do not ask for a bound node. An object never
// bound answers with its initial values, div_InitData and ordinal 1.
DATAINSTANCEVERSION GDIDataBaseType_I::GDIDATAGetInstanceVersion() {
  return m_InstanceVersion;
}

GDIDATATYPE GDIDataBaseType_I::GDIDATAGetType() {
  return m_Type;
}

uint32_t GDIDataBaseType_I::GDIDATAGetOrdValue() {
  return m_OrdValue;
}

// No length is passed: the buffer must hold at least GetSize() bytes of the node, laid out as in
// its block.
int16_t GDIDataBaseType_I::GDIDATASetValue(unsigned char* buffer) {
  CSharedLock lock(m_ObjSave);
  if (!IsBound()) {
    return COERR_INVALIDOBJECT;
  }
  if (buffer != nullptr && m_pNode->GetSize() > 0) {
    const int16_t written = WriteNode(buffer, m_pNode->GetSize());
    if (written != 0) {
      return written;
    }
    // The bytes may carry new union labels: the unions select by them.
    const int32_t type = m_pNode->GetDataType();
    // Only composite nodes can contain labels below them. A scalar that is itself a switch needs
    // no step here, because WriteNode has already gone through its union. If following the labels
    // fails, its code is returned although the bytes are already written.
    if (type == dt_Struct || type == dt_Union || type == dt_Array) {
      return m_pNode->FollowWrittenLabels();
    }
    return 0;
  }
  // Reached with a null buffer or a node of size 0: nothing is written, and the answer only tells
  // whether the node has its block.
  if (m_pNode->GetDataPtr() == nullptr) {
    return m_pNode->IsObjectValid() ? COERR_MEMORY : COERR_INVALIDOBJECT;
  }
  return 0;
}

int16_t GDIDataBaseType_I::GDIDATAGetValue(unsigned char* buffer) {
  CSharedLock lock(m_ObjSave);
  if (!IsBound()) {
    return COERR_INVALIDOBJECT;
  }
  const uint8_t* data = m_pNode->GetDataPtr();
  // Tested before the buffer, so that a call with a null buffer also reports a missing block.
  if (data == nullptr) {
    return m_pNode->IsObjectValid() ? COERR_MEMORY : COERR_INVALIDOBJECT;
  }
  if (buffer != nullptr && m_pNode->GetSize() > 0) {
    // The caller must provide room for GetSize() bytes; nothing here can check it.
    std::memcpy(buffer, data, m_pNode->GetSize());
  }
  return 0;
}

void GDIDataBaseType_I::SetInstanceVersion(DATAINSTANCEVERSION version) {
  m_InstanceVersion = version;
}

void GDIDataBaseType_I::SetOrdValue(uint32_t ordValue) {
  m_OrdValue = ordValue;
}

// The caller sees to the locking. Afterwards object and node point at each other: methods reach
// the node through m_pNode, and ValueOf finds the object through the node. A null node is stored
// without attaching anything.
void GDIDataBaseType_I::BindNode(GDIDATA* node, uint32_t ordValue) {
  m_pNode = node;
  m_OrdValue = ordValue;
  if (node != nullptr) {
    node->SetAPIObject(static_cast<GDIDataBaseType_I*>(this));
  }
}

int16_t GDIDataBaseType_I::Bind(GDIDATA* node, uint32_t ordValue) {
  CSharedLock lock(m_ObjSave);
  BindNode(node, ordValue);
  return 0;
}

// The caller holds the lock and has checked IsBound, since m_pNode is used here untested.
int16_t GDIDataBaseType_I::WriteNode(const void* source, uint32_t size) {
  GDIDATA* parent = m_pNode->GetParent();
  if (parent != nullptr && m_pNode->IsUnionSwitch()) {
    // The union gets only the source pointer, not the size, and its answer becomes the result.
    // Copying the bytes directly instead would change the label while the union still had its old
    // member selected.
    return parent->SetSwitchValue(source);
  }
  uint8_t* data = m_pNode->GetDataPtr();
  if (data == nullptr) {
    // Two reasons for a missing block: a valid node without memory answers COERR_MEMORY, a node no
    // longer valid COERR_INVALIDOBJECT.
    return m_pNode->IsObjectValid() ? COERR_MEMORY : COERR_INVALIDOBJECT;
  }
  std::memcpy(data, source, size);
  return 0;
}

// Writes the width of the class's type, not the node's size: a GDIDataLong_I always stores 4
// bytes. The object's class therefore has to match the data type of its node.
template <class TValue>
int16_t GDIDataBaseType_I::StoreScalar(typename TValue::Type value, const char* operation) {
  CSharedLock lock(m_ObjSave);
  if (!IsBound()) {
    return COERR_INVALIDOBJECT;
  }
  const int16_t written = WriteNode(&value, sizeof value);
  if (written != 0) {
    return written;
  }
  // Fetched anew, because a switch is written by its union and not through a pointer known here.
  // If there are no bytes to show, the write still counts as done and only log and monitor are
  // skipped.
  const uint8_t* data = m_pNode->GetDataPtr();
  if (data == nullptr) {
    return 0;
  }
  const char* name = Text(m_pNode->GetName());
  // Log and monitor get the bytes now in the block, not the argument, so they show what was really
  // stored.
  TValue::Log(name, operation, data);
  TValue::Monitor(name, true, data);
  return 0;
}

// The return type leaves no room for an error code: a missing node or block gives 0, which a
// caller cannot tell from a stored 0. Such a read is neither logged nor monitored.
template <class TValue>
typename TValue::Type GDIDataBaseType_I::LoadScalar(const char* operation) {
  typename TValue::Type value{};
  CSharedLock lock(m_ObjSave);
  if (m_pNode == nullptr) {
    return value;
  }
  const uint8_t* data = m_pNode->GetDataPtr();
  if (data == nullptr) {
    return value;
  }
  std::memcpy(&value, data, sizeof value);
  const char* name = Text(m_pNode->GetName());
  TValue::Log(name, operation, data);
  TValue::Monitor(name, false, data);
  return value;
}

// The range comes from the type description alone, so it is available before the node has a block.
// Nothing is logged.
template <class TValue>
typename TValue::Type GDIDataBaseType_I::RangeValue(int which) {
  GDIDATA* node = m_pNode;
  const DCDParser::CDataType* type = node != nullptr ? node->GetDCDDataType() : nullptr;
  // Only the simple kinds have a range view.
  if (type == nullptr || static_cast<int32_t>(type->GetTypeKind()) > dt_Octet) {
    // The cast below is valid for simple types only; the kinds above dt_Octet, and a node without
    // a type, answer 0 for each range field.
    return typename TValue::Type{};
  }
  return TValue::Range(static_cast<const DCDParser::CDataTypeSimple&>(*type), which);
}

// ------------------------------------------------------------ scalar classes

#define GDI_SCALAR_VALUE_CLASS(CLASS, CODE, VALUE, GETTER, SETTER)              \
  CLASS::CLASS() : GDIDataBaseType_I(CODE) { m_Facade.SetDataBaseTypePtr(this); } \
  CLASS::~CLASS() { Deactivate(); }                                              \
  VALUE::Type CLASS::GDIDATAGetMaxValue() { return RangeValue<VALUE>(kMax); }    \
  VALUE::Type CLASS::GDIDATAGetMinValue() { return RangeValue<VALUE>(kMin); }    \
  VALUE::Type CLASS::GDIDATAGetStepValue() { return RangeValue<VALUE>(kStep); }  \
  VALUE::Type CLASS::GETTER() { return LoadScalar<VALUE>(#GETTER); }             \
  int16_t CLASS::SETTER(VALUE::Type value) { return StoreScalar<VALUE>(value, #SETTER); }

// Each line defines a whole class: constructor, destructor, three range getters, and a getter and
// setter whose names also become the operation text in the log. Here GDIDATASetShortValue(5)
// becomes StoreScalar<TShortValue>(5, "GDIDATASetShortValue"). The value description must have the
// type that the class declares in the header.
GDI_SCALAR_VALUE_CLASS(GDIDataShort_I, gdidt_Short, TShortValue, GDIDATAGetShortValue, GDIDATASetShortValue)
GDI_SCALAR_VALUE_CLASS(GDIDataUShort_I, gdidt_UShort, TUShortValue, GDIDATAGetUShortValue, GDIDATASetUShortValue)
GDI_SCALAR_VALUE_CLASS(GDIDataLong_I, gdidt_Long, TLongValue, GDIDATAGetLongValue, GDIDATASetLongValue)
GDI_SCALAR_VALUE_CLASS(GDIDataULong_I, gdidt_ULong, TULongValue, GDIDATAGetULongValue, GDIDATASetULongValue)
GDI_SCALAR_VALUE_CLASS(GDIDataFloat_I, gdidt_Float, TFloatValue, GDIDATAGetFloatValue, GDIDATASetFloatValue)
GDI_SCALAR_VALUE_CLASS(GDIDataDouble_I, gdidt_Double, TDoubleValue, GDIDATAGetDoubleValue, GDIDATASetDoubleValue)
GDI_SCALAR_VALUE_CLASS(GDIDataChar_I, gdidt_Char, TCharValue, GDIDATAGetCharValue, GDIDATASetCharValue)
GDI_SCALAR_VALUE_CLASS(GDIDataUChar_I, gdidt_Octet, TUCharValue, GDIDATAGetUCharValue, GDIDATASetUCharValue)

#undef GDI_SCALAR_VALUE_CLASS

GDIDataBoolean_I::GDIDataBoolean_I() : GDIDataBaseType_I(gdidt_Boolean) {
  // The macro does not fit this class: it would define minimum, maximum and step getters that the
  // header does not declare.
  m_Facade.SetDataBaseTypePtr(this);
}

GDIDataBoolean_I::~GDIDataBoolean_I() {
  Deactivate();
}

unsigned char GDIDataBoolean_I::GDIDATAGetBooleanValue() {
  return LoadScalar<TBooleanValue>("GDIDATAGetBooleanValue");
}

int16_t GDIDataBoolean_I::GDIDATASetBooleanValue(unsigned char value) {
  // The byte is stored as given, not reduced to 0 or 1: a 2 written here is read back as 2.
  return StoreScalar<TBooleanValue>(value, "GDIDATASetBooleanValue");
}

// ------------------------------------------------------------ device-function reference

GDIDataDevFuncReference_I::GDIDataDevFuncReference_I() : GDIDataBaseType_I(gdidt_DevFuncRef) {
  m_Facade.SetDataBaseTypePtr(this);
}

GDIDataDevFuncReference_I::~GDIDataDevFuncReference_I() {
  Deactivate();
}

// A referenced device function that has no API object yet gets one here;
// it belongs to that engine function from then on, and the next
// resolution finds it. The function is held from its lookup until what is
// handed out has been read: a deletion on another thread frees it only
// afterwards.
GDIDeviceFunction* GDIDataDevFuncReference_I::GDIDATAGetDevFunc() {
  // Two first resolutions make one object. Taken under the value's lock
  // and the function's hold, before the locks of the function's API object
  // and engine object (docs/object-lifetimes.md, "Lock order").
  static CCheckedMutex s_Resolution{"resolution of device-function references"};
  CSharedLock lock(m_ObjSave);
  // Declared between the two locks on purpose: on return the resolution mutex is released first,
  // then the hold on the function, and the value's lock last.
  THeld<GDIDEVICEFUNCTION> function;
  if (!IsBound() || m_pNode->GetDevFuncReference(function) != 0 || function == nullptr) {
    return nullptr;
  }
  EngineTestPoint(eTestPointLookupHoldsFunction, function.get());
  std::lock_guard<CCheckedMutex> resolving(s_Resolution);
  // A function on its way out is handed out no more: the application's
  // object goes with its deletion, and a new one would have nothing to
  // release it with the function.
  if (function->IsGoing()) {
    // Null also stands for an unbound value, an empty or failed reference and a failed creation;
    // the caller cannot tell these cases apart.
    return nullptr;
  }
  auto* object = static_cast<GDIDeviceFunction_I*>(function->GetExternObjPtr());
  if (object == nullptr) {
    object = NewObject<GDIDeviceFunction_I>(const_cast<DCDParser::CInterface*>(function->GetDCDParserObj()));
    if (object == nullptr) {
      return nullptr;
    }
    if (object->GetCreationStatus() != 0) {
      // Nothing points to the object yet, so it can be deleted directly; the next call tries again
      // from the start.
      delete object;
      return nullptr;
    }
    object->Attach(function.get());
    // Nothing of the application's owns it: it goes with the engine
    // function, whoever deletes that.
    function->SetOwnedAPIObject(object, &GDIDeviceFunction_I::ReleaseWithEngineFunction);
  }
  // The hold ends with this return. The application's pointer stays usable only as long as the
  // engine function exists, since the object goes with it.
  return object->GetDeviceFunctionFacade();
}

int16_t GDIDataDevFuncReference_I::GDIDATASetDevFunc(GDIDeviceFunction* deviceFunction) {
  CSharedLock lock(m_ObjSave);
  if (!IsBound()) {
    return COERR_INVALIDOBJECT;
  }
  auto* object =
      deviceFunction != nullptr ? static_cast<GDIDeviceFunction_I*>(deviceFunction->GetDCDBaseItemPtr()) : nullptr;
  // A null facade, or one without an implementation object, reaches the node as a null engine
  // function; the node's answer is passed on unchanged.
  return m_pNode->SetDevFuncReference(object != nullptr ? object->GetEngineObject() : nullptr);
}

// ------------------------------------------------------------ enumeration

GDIDataEnum_I::GDIDataEnum_I() : GDIDataBaseType_I(gdidt_Enum) {
  m_Facade.SetDataBaseTypePtr(this);
}

GDIDataEnum_I::~GDIDataEnum_I() {
  Deactivate();
}

int16_t GDIDataEnum_I::GDIDATAGetFirstElement(GDIENUMERATIONMEMBER* member) {
  CSharedLock lock(m_ObjSave);
  if (!IsBound()) {
    return COERR_INVALIDOBJECT;
  }
  // Reset before the read, so that a following GDIDATAGetNextElement continues at index 1 even if
  // this read fails.
  m_Cursor.store(0, std::memory_order_relaxed);
  return ReadMember(0, member);
}

// Advances before reading, and the cursor starts at 0: without a preceding GDIDATAGetFirstElement
// the first call delivers index 1 and skips member 0. With three members, First reads 0, the next
// calls read 1 and 2, and a further one asks for 3, past the end.
int16_t GDIDataEnum_I::GDIDATAGetNextElement(GDIENUMERATIONMEMBER* member) {
  CSharedLock lock(m_ObjSave);
  if (!IsBound()) {
    return COERR_INVALIDOBJECT;
  }
  // Advances also past the end, never wrapping back to the first member.
  uint32_t cursor = m_Cursor.load(std::memory_order_relaxed);
  // Incrementing UINT32_MAX would give 0 and start the walk again.
  if (cursor < UINT32_MAX) {
    ++cursor;
  }
  m_Cursor.store(cursor, std::memory_order_relaxed);
  return ReadMember(cursor, member);
}

// The caller holds the lock and has checked IsBound. On failure the caller's record stays
// untouched; with a null member the call only tells whether the index can be read.
int16_t GDIDataEnum_I::ReadMember(uint32_t index, GDIENUMERATIONMEMBER* member) {
  STRING name;
  int16_t value = 0;
  const int16_t result = m_pNode->GetEnumMember(index, name, value);
  if (result != 0) {
    return result;
  }
  if (member != nullptr) {
    CopyBoundedText(member->szName, sizeof member->szName, name.AsCharPtr());
    member->iValue = value;
  }
  return 0;
}

// This and the next two answer a fixed 0 without looking at the node, so it must not be taken for
// a limit; the values an enumeration knows come from walking its members.
int16_t GDIDataEnum_I::GDIDATAGetMaxValue() {
  return 0;
}

int16_t GDIDataEnum_I::GDIDATAGetMinValue() {
  return 0;
}

int16_t GDIDataEnum_I::GDIDATAGetStepValue() {
  return 0;
}

// An enumeration value is handled as a 16-bit short, the same width as the iValue that ReadMember
// delivers.
int16_t GDIDataEnum_I::GDIDATAGetShortValue() {
  return LoadScalar<TShortValue>("GDIDATAGetShortValue");
}

int16_t GDIDataEnum_I::GDIDATASetShortValue(int16_t value) {
  // The value is not compared with the member list, so a number that no member has is passed on
  // too. If the enumeration is a union's switch, WriteNode gives the value to the union, which
  // selects the matching member.
  return StoreScalar<TShortValue>(value, "GDIDATASetShortValue");
}
