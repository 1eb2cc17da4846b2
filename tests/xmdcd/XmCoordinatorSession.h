// An xm driver driven through the coordinator's public classes with its
// device description, as an application drives it: the workspace, the
// driver loaded with alignment 1, the connection of module "xm" made from
// its connecting data, device functions, attributes read and operations
// executed. Every value goes through the coordinator's value objects built
// from the description, so a description that does not fit the driver
// shows here as a wrong value or a refused call. Failures are GoogleTest
// failures; the destructor ends what is still open, in order.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "TolvDbAPI.h"
#include "TolvGDIObjAPI.h"
#include "WaitUntil.h"

namespace xmdcd {

class CXmCoordinatorSession {
 public:
  CXmCoordinatorSession() : m_Coordinator(std::make_unique<GDICoordinator>()) {}
  ~CXmCoordinatorSession() { Close(); }
  CXmCoordinatorSession(const CXmCoordinatorSession&) = delete;
  CXmCoordinatorSession& operator=(const CXmCoordinatorSession&) = delete;

  // The result of loading; the driver's text in `error`. Information
  // reports go to `report` (when given).
  int16_t Load(const char* dcd, const char* driver, GDIERROR& error, GDICB_INFREPORT report = nullptr) {
    int16_t r = m_Coordinator->GDICOCreateGDIWorkSpace(m_WorkSpace, nullptr, nullptr, report, nullptr, nullptr,
                                                       nullptr, nullptr, nullptr, 30000);
    if (r != 0) return r;
    r = m_WorkSpace->GDICOLoadDriver(dcd, driver, "en_US", &error, 1);
    m_Loaded = r == 0;
    return r;
  }

  GDIWorkSpace* WorkSpace() const { return m_WorkSpace; }

  // Connects module "xm" with the bytes as its connecting data and
  // identifies its virtual device.
  int16_t Connect(const void* data, size_t size, GDIDeviceConnection*& connection, GDIERROR& error) {
    connection = nullptr;
    DCDModuleIterator* modules = nullptr;
    if (int16_t r = m_WorkSpace->GDICOGetDCDModuleIterator(modules); r != 0) return r;
    DCDModule* module = nullptr;
    for (int16_t r = modules->GDICOGetFirstItem(module); r == 0; r = modules->GDICOGetNextItem(module)) {
      char identifier[256] = {};
      if (module->GDICOGetIdentifier(&identifier) == 0 && std::strcmp(identifier, "xm") == 0) break;
      module = nullptr;
    }
    if (module == nullptr) return -1;
    GDIDataBaseType* connecting = nullptr;
    if (int16_t r = module->GDICOGetConnectingData(connecting); r != 0) return r;
    std::vector<unsigned char> bytes(static_cast<const unsigned char*>(data),
                                     static_cast<const unsigned char*>(data) + size);
    if (int16_t r = connecting->GDIDATASetValue(bytes.data()); r != 0) return r;
    if (int16_t r = module->GDICOCreateDeviceConnection(gdictSYNC, "xm", connecting, connection, &error); r != 0) {
      return r;
    }
    m_Connections.push_back(connection);
    GDIIDENT ident{};
    return connection->GDICOVDIdentify(&ident, &error);
  }

  // A device function of the interface; its create parameter (when the
  // interface has one) set from the bytes.
  GDIDeviceFunction* Create(GDIDeviceConnection* connection, const char* interface, const char* instance,
                            const void* createParam = nullptr, size_t size = 0) {
    GDIDataBaseType* parameter = nullptr;
    if (createParam != nullptr) {
      EXPECT_EQ(connection->GDICOGetCreateParameterData(interface, parameter), 0) << interface;
      if (parameter == nullptr) return nullptr;
      std::vector<unsigned char> bytes(static_cast<const unsigned char*>(createParam),
                                       static_cast<const unsigned char*>(createParam) + size);
      EXPECT_EQ(parameter->GDIDATASetValue(bytes.data()), 0);
    }
    GDIDeviceFunction* function = nullptr;
    GDIERROR error{};
    EXPECT_EQ(connection->GDICOCreateDeviceFunction(interface, instance, parameter, gdictSYNC, function, &error), 0)
        << instance << ": " << error.szText;
    if (function != nullptr) m_Functions.emplace_back(connection, function);
    return function;
  }

  // The com object of the attribute, made on first use; null when refused.
  GDIComObject* ComObject(GDIDeviceFunction* function, const char* attribute) {
    GDIComObject* object = nullptr;
    if (function->GDICOGetComObjectByName(attribute, object) != 0 || object == nullptr) {
      GDIERROR error{};
      EXPECT_EQ(function->GDICOCreateComObject(attribute, attribute, gdictSYNC, object, &error), 0) << attribute;
    }
    return object;
  }

  // The attribute's value as the coordinator read it; null when refused.
  GDIDataBaseType* Read(GDIDeviceFunction* function, const char* attribute) {
    GDIComObject* object = ComObject(function, attribute);
    if (object == nullptr) return nullptr;
    GDIERROR error{};
    EXPECT_EQ(object->GDICORead(gdictSYNC, &error), 0) << attribute << ": " << error.szText;
    GDIDataBaseType* value = nullptr;
    EXPECT_EQ(object->GDICOGetOutputParameterData(value), 0) << attribute;
    return value;
  }

  // Executes the operation, its input set by `setInput` (when given); the
  // operation's result. Its output stays with the operation.
  template <class TSetInput>
  int16_t Execute(GDIDeviceFunction* function, const char* name, TSetInput setInput, GDIDataBaseType** output,
                  GDIERROR& error) {
    GDIOperation* operation = nullptr;
    if (function->GDICOGetOperationByName(name, operation) != 0 || operation == nullptr) {
      if (int16_t r = function->GDICOCreateOperation(name, name, operation, &error); r != 0) return r;
    }
    GDIDataBaseType* input = nullptr;
    if (operation->GDICOGetInputParameterData(input) == 0 && input != nullptr && !setInput(input)) return -1;
    const int16_t r = operation->GDICOExecute(gdictSYNC, &error);
    if (output != nullptr) {
      *output = nullptr;
      operation->GDICOGetOutputParameterData(*output);
    }
    return r;
  }
  int16_t Execute(GDIDeviceFunction* function, const char* name, GDIDataBaseType** output, GDIERROR& error) {
    return Execute(function, name, [](GDIDataBaseType*) { return true; }, output, error);
  }

  // Deletes the functions and connections, unloads the driver and deletes
  // the workspace, each expected to succeed.
  void Close() {
    GDIERROR error{};
    while (!m_Functions.empty()) {
      auto [connection, function] = m_Functions.back();
      m_Functions.pop_back();
      // An information report on its way to the application holds the
      // function a moment after a stream ended; deletion answers -1033
      // (COERR_OBJECTLOCKED) meanwhile and is tried again.
      constexpr int16_t kObjectLocked = -1033;
      int16_t r = 0;
      gditest::WaitUntil(
          [&] { return (r = connection->GDICODeleteDeviceFunction(gdictSYNC, function, &error)) != kObjectLocked; },
          std::chrono::seconds(60));
      EXPECT_EQ(r, 0) << error.szText;
    }
    while (!m_Connections.empty()) {
      GDIDeviceConnection* connection = m_Connections.back();
      m_Connections.pop_back();
      EXPECT_EQ(m_WorkSpace->GDICODeleteDeviceConnection(connection, gdictSYNC, &error), 0) << error.szText;
    }
    if (m_Loaded) {
      m_Loaded = false;
      EXPECT_EQ(m_WorkSpace->GDICOUnloadDriver(), 0);
    }
    if (m_WorkSpace != nullptr) {
      EXPECT_EQ(m_Coordinator->GDICODeleteGDIWorkSpace(m_WorkSpace), 0);
      m_WorkSpace = nullptr;
    }
  }

 private:
  std::unique_ptr<GDICoordinator> m_Coordinator;
  GDIWorkSpace* m_WorkSpace = nullptr;
  bool m_Loaded = false;
  std::vector<GDIDeviceConnection*> m_Connections;
  std::vector<std::pair<GDIDeviceConnection*, GDIDeviceFunction*>> m_Functions;
};

// The member reached through the names, each a member of the one before.
inline GDIDataBaseType* Member(GDIDataBaseType* value, std::initializer_list<const char*> path) {
  for (const char* name : path) {
    GDIDataBaseType* member = nullptr;
    if (value == nullptr) return nullptr;
    if (value->GDIDATAGetType() == gdidt_Struct) {
      static_cast<GDIDataStructure*>(value)->GDIDATAGetSubvalueByName(name, member);
    } else if (value->GDIDATAGetType() == gdidt_Union) {
      static_cast<GDIDataUnion*>(value)->GDIDATAGetSubvalueByName(name, member);
    }
    value = member;
  }
  return value;
}

// The element of a sequence value.
inline GDIDataBaseType* Element(GDIDataBaseType* sequence, uint32_t index) {
  GDIDataBaseType* element = nullptr;
  if (sequence == nullptr || sequence->GDIDATAGetType() != gdidt_Sequence) return nullptr;
  static_cast<GDIDataSequence*>(sequence)->GDIDATAGetSubTypeByIndex(index, element);
  return element;
}

inline uint32_t Count(GDIDataBaseType* sequence) {
  uint32_t count = UINT32_MAX;
  if (sequence != nullptr && sequence->GDIDATAGetType() == gdidt_Sequence) {
    static_cast<GDIDataSequence*>(sequence)->GDIDATAGetCurrentSize(&count);
  }
  return count;
}

// The text of a character-array value ("" when it is none).
inline std::string Text(GDIDataBaseType* value) {
  if (value == nullptr || value->GDIDATAGetType() != gdidt_Array) return "";
  std::vector<unsigned char> bytes(static_cast<GDIDataArray*>(value)->GDIDATAGetMaxElementNumber() + 1, 0);
  value->GDIDATAGetValue(bytes.data());
  return std::string(reinterpret_cast<const char*>(bytes.data()));
}

// The texts of a sequence of character arrays.
inline std::vector<std::string> Texts(GDIDataBaseType* sequence) {
  std::vector<std::string> texts;
  const uint32_t count = Count(sequence);
  for (uint32_t i = 0; count != UINT32_MAX && i < count; ++i) texts.push_back(Text(Element(sequence, i)));
  return texts;
}

// Sets a character-array value to the text, the rest of it zero.
inline bool SetText(GDIDataBaseType* value, const char* text) {
  if (value == nullptr || value->GDIDATAGetType() != gdidt_Array) return false;
  std::vector<unsigned char> bytes(static_cast<GDIDataArray*>(value)->GDIDATAGetMaxElementNumber(), 0);
  std::memcpy(bytes.data(), text, std::min(bytes.size() - 1, std::strlen(text)));
  return value->GDIDATASetValue(bytes.data()) == 0;
}

// Sets a number into a value of any numeric or boolean type; false when
// it is none or refuses.
inline bool SetNumber(GDIDataBaseType* value, double number) {
  if (value == nullptr) return false;
  switch (value->GDIDATAGetType()) {
    case gdidt_Boolean:
      return static_cast<GDIDataBoolean*>(value)->GDIDATASetBooleanValue(number != 0) == 0;
    case gdidt_Short:
    case gdidt_Enum:
      return static_cast<GDIDataShort*>(value)->GDIDATASetShortValue(static_cast<int16_t>(number)) == 0;
    case gdidt_UShort:
      return static_cast<GDIDataUShort*>(value)->GDIDATASetUShortValue(static_cast<uint16_t>(number)) == 0;
    case gdidt_Long:
      return static_cast<GDIDataLong*>(value)->GDIDATASetLongValue(static_cast<int32_t>(number)) == 0;
    case gdidt_ULong:
      return static_cast<GDIDataULong*>(value)->GDIDATASetULongValue(static_cast<uint32_t>(number)) == 0;
    case gdidt_Double:
      return static_cast<GDIDataDouble*>(value)->GDIDATASetDoubleValue(number) == 0;
    default:
      return false;
  }
}

// The number a value of a numeric type holds; NaN for any other value.
inline double Number(GDIDataBaseType* value) {
  if (value == nullptr) return std::numeric_limits<double>::quiet_NaN();
  switch (value->GDIDATAGetType()) {
    case gdidt_Short:
    case gdidt_Enum:
      return static_cast<GDIDataShort*>(value)->GDIDATAGetShortValue();
    case gdidt_UShort:
      return static_cast<GDIDataUShort*>(value)->GDIDATAGetUShortValue();
    case gdidt_Long:
      return static_cast<GDIDataLong*>(value)->GDIDATAGetLongValue();
    case gdidt_ULong:
      return static_cast<GDIDataULong*>(value)->GDIDATAGetULongValue();
    case gdidt_Double:
      return static_cast<GDIDataDouble*>(value)->GDIDATAGetDoubleValue();
    default:
      return std::numeric_limits<double>::quiet_NaN();
  }
}

inline int16_t EnumValue(GDIDataBaseType* value) {
  return value != nullptr && value->GDIDATAGetType() == gdidt_Enum
             ? static_cast<GDIDataEnum*>(value)->GDIDATAGetShortValue()
             : INT16_MIN;
}

}  // namespace xmdcd
