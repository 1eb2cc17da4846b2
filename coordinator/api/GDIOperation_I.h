// DCDOperation_I: one operation as the DCD declares it; GDIOperation_I:
// the API object of one operation (GDIOPERATION) of a device function, with
// its input and output values.
#pragma once

#include <cstdint>

#include "ApiFrame.h"
#include "DCD_APIClasses_src/DCDObjectViews.h"
#include "Strings/GdiString.h"
#include "TolvGDIObjAPI.h"

class GDIDataBaseType_I;

class DCDOperation_I : public DCDBaseItem_I {
 public:
  explicit DCDOperation_I(DCDParser::COperation* declaration);
  ~DCDOperation_I() override;

  int16_t GDICOGetIdentifier(char (*identifier)[256]) override;

  DCDOperation* GetFacade() { return &m_DCDFacade; }

 protected:
  DCDParser::COperation* m_pDeclaration;
  DCDOperation m_DCDFacade;
};

class GDIOperation_I : public DCDOperation_I {
 public:
  GDIOperation_I();
  ~GDIOperation_I() override;

  void Deactivate() override;
  // Also false once the engine operation is out of use for good (its
  // function deleted by "ClearAllObject"): every method then answers -1021.
  bool IsActivated() override;
  virtual int16_t GDICOGetInstanceName(char (*instanceName)[512]);
  virtual int16_t GDICOGetInputParameterData(GDIDataBaseType*& value);
  virtual int16_t GDICOGetOutputParameterData(GDIDataBaseType*& value);
  virtual int16_t GDICOExecute(GDICOMMTYPE commType, GDIERROR* error);
  virtual int16_t SetParameterObjects(GDIDATA* input, GDIDATA* output);
  virtual const char* GetInstanceNameText();
  virtual void Attach(GDIOPERATION* operation);

  GDIDeviceFunction* GetParentObj();

  GDIOperation* GetOperationFacade() { return &m_Facade; }

 private:
  GDIDataBaseType_I* m_pInputValue = nullptr;
  GDIDataBaseType_I* m_pOutputValue = nullptr;
  GDIOPERATION* m_pOperation = nullptr;
  STRING m_InstanceName;
  GDIOperation m_Facade;
};
