// What the tests on the 4.3 test driver's value module (module TestValues of
// testvalues43.dcd and the files beside it) share through the public
// classes: a workspace with the driver loaded, a connection with its Values
// device function, and members of structures and unions by path.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "TolvDbAPI.h"
#include "TolvGDIObjAPI.h"

namespace valuemodule43 {

inline void OnCompleteCO(GDIComObject*, GDIERROR) {}
inline void OnCompleteOP(GDIOperation*, GDIERROR) {}
inline void OnInfoReport(GDIComObject*, GDIDataBaseType*) {}
inline void OnException(GDIWorkSpace*, int16_t) {}
inline void OnAccept(GDIComObject*, GDIDataBaseType*) {}
inline void OnInitiate(GDIWorkSpace*, GDIERROR) {}
inline void OnCreateFO(GDIWorkSpace*, GDIERROR) {}
inline void OnCreateCO(GDIWorkSpace*, GDIERROR) {}

inline std::string Identifier(DCDBaseItem* item) {
  char identifier[256] = {};
  EXPECT_EQ(item->GDICOGetIdentifier(&identifier), 0);
  return identifier;
}

// A workspace with the test driver loaded with a description file of
// DCD_FIXTURES (the caller asserts on the answer).
inline int16_t Load(GDICoordinator& coordinator, GDIWorkSpace*& workSpace, const std::string& dcd) {
  const int16_t made =
      coordinator.GDICOCreateGDIWorkSpace(workSpace, OnCompleteCO, OnCompleteOP, OnInfoReport, OnException,
                                          OnAccept, OnInitiate, OnCreateFO, OnCreateCO, 30000);
  if (made != 0) {
    return made;
  }
  GDIERROR error{};
  const std::string path = std::string(DCD_FIXTURES) + "/" + dcd;
  const int16_t loaded = workSpace->GDICOLoadDriver(path.c_str(), TEST_DRIVER_43, "en_US", &error, 1);
  EXPECT_EQ(loaded, 0) << error.szText;
  return loaded;
}

// A connection of the module TestValues with a Values device function,
// ready to work; null after a failure.
inline GDIDeviceFunction* Connect(GDIWorkSpace* workSpace, const char* connectionName,
                                  const char* functionName) {
  DCDModuleIterator* modules = nullptr;
  EXPECT_EQ(workSpace->GDICOGetDCDModuleIterator(modules), 0);
  DCDModule* module = nullptr;
  for (int16_t r = modules->GDICOGetFirstItem(module); r == 0 && Identifier(module) != "TestValues";
       r = modules->GDICOGetNextItem(module)) {
  }
  GDIDeviceConnection* connection = nullptr;
  GDIDeviceFunction* function = nullptr;
  GDIERROR error{};
  if (module == nullptr ||
      module->GDICOCreateDeviceConnection(gdictSYNC, connectionName, nullptr, connection, &error) != 0 ||
      connection->GDICOCreateDeviceFunction("Values", functionName, nullptr, gdictSYNC, function, &error) !=
          0 ||
      connection->GDICOCheckVDPreparation(gdictSYNC, &error) != 0) {
    ADD_FAILURE() << "connection " << connectionName << ": " << error.szText;
    return nullptr;
  }
  return function;
}

inline GDIDataBaseType* Named(GDIDataBaseType* value, const std::string& name) {
  GDIDataBaseType* member = nullptr;
  const int16_t result =
      value->GDIDATAGetType() == gdidt_Union
          ? static_cast<GDIDataUnion*>(value)->GDIDATAGetSubvalueByName(name.c_str(), member)
          : static_cast<GDIDataStructure*>(value)->GDIDATAGetSubvalueByName(name.c_str(), member);
  EXPECT_EQ(result, 0) << name;
  return member;
}

// A member by its path below a structure or union ("tAt.lY").
inline GDIDataBaseType* Member(GDIDataBaseType* value, const std::string& path) {
  size_t start = 0;
  while (value != nullptr) {
    const size_t dot = path.find('.', start);
    value = Named(value, path.substr(start, dot - start));
    if (dot == std::string::npos) {
      break;
    }
    start = dot + 1;
  }
  return value;
}

}  // namespace valuemodule43
