// A free-standing node of a simple data type, made with the driver's
// factory of that type (it stays in the driver's member map).
#pragma once

#include "GDIData.h"
#include "GDIDriver.h"

inline GDIDATA* MakeSimpleNode(GDIDRIVER& driver, int32_t type, const char* instanceName) {
  GDIDATA* node = nullptr;
  const STRING name("");
  const STRING instance(instanceName);
  switch (type) {
    case dt_Char:
      driver.CreateDataTypeChar(name, instance, node);
      break;
    case dt_Short:
      driver.CreateDataTypeShort(name, instance, node);
      break;
    case dt_Long:
      driver.CreateDataTypeLong(name, instance, node);
      break;
    case dt_Double:
      driver.CreateDataTypeDouble(name, instance, node);
      break;
    default:
      break;
  }
  return node;
}
