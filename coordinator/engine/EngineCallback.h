// CGDIENGINECALLBACK: how the engine reports to the owner of a loaded
// driver (the workspace, or the macro run while a macro runs) what happens
// asynchronously in the driver: completions, accepts, information reports,
// creations and exceptions. The engine calls these on the driver's threads
// (the exception on the driver's exception thread) and reads no result.
#pragma once

#include <cstdint>

#include "EngineTypes.h"

struct GDIERROR;

class CGDIENGINECALLBACK {
 public:
  // Accept data a device offers for a communication object.
  virtual int16_t GDIECB_Accept(GDICOMOBJECT* comObject, GDIDATA* data) = 0;
  // After an asynchronous GDI_CreateCommObject.
  virtual int16_t GDIECB_CreateCO(GDICOMOBJECT* comObject, GDIERROR* error) = 0;
  // A value the device pushes; it is detached from the driver's data when
  // the call returns.
  virtual int16_t GDIECB_InformationReport(GDICOMOBJECT* comObject, GDIDATA* data) = 0;
  // After an asynchronous GDI_Read or GDI_Write.
  virtual int16_t GDIECB_CompleteCO(GDICOMOBJECT* comObject, GDIERROR* error) = 0;
  // After an asynchronous GDI_Execute.
  virtual int16_t GDIECB_CompleteOP(GDIOPERATION* operation, GDIERROR* error) = 0;
  virtual int16_t GDIECB_DeleteCO(GDIINSTANCE* object, GDIERROR* error) = 0;
  // After an asynchronous GDI_CreateFuncObject.
  virtual int16_t GDIECB_CreateFO(GDIDEVICEFUNCTION* deviceFunction, GDIERROR* error) = 0;
  virtual int16_t GDIECB_DeleteFO(GDIINSTANCE* object, GDIERROR* error) = 0;
  // Every report of the driver's exception queue: the object concerned (or
  // null) and the coordinator code.
  virtual int16_t GDIECB_Exception(GDIINSTANCE* object, int16_t code) = 0;
  // After an asynchronous GDI_Initiate.
  virtual int16_t GDIECB_Initiate(VDCONNECTION* connection, GDIERROR* error) = 0;
  virtual int16_t GDIECB_Conclude(GDIINSTANCE* object, GDIERROR* error) = 0;
  virtual int16_t GDIECB_Ident(GDIINSTANCE* object, GDIERROR* error) = 0;
  virtual int16_t GDIECB_Status(GDIINSTANCE* object, GDIERROR* error) = 0;
  virtual int16_t GDIECB_Cancel(GDIINSTANCE* object, GDIERROR* error) = 0;
  // For the lock-order check, the kind of the deliveries to this receiver,
  // or null for the kind all receivers share (ReportSinks.h).
  virtual const char* DeliveriesKind() const { return nullptr; }

 protected:
  // Implementations are used through a pointer to this interface and are
  // never deleted through it.
  CGDIENGINECALLBACK() = default;
  CGDIENGINECALLBACK(const CGDIENGINECALLBACK&) = default;
  CGDIENGINECALLBACK& operator=(const CGDIENGINECALLBACK&) = default;
  ~CGDIENGINECALLBACK() = default;
};
