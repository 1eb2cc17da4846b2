// DCDComObject_I: one attribute or parameter as the DCD declares it;
// GDIComObject_I: the API object of one communication object (GDICOMOBJECT)
// of a device function, with its values and its accept and report flags.
#pragma once

#include <cstdint>

#include "ApiFrame.h"
#include "DCD_APIClasses_src/DCDObjectViews.h"
#include "Strings/GdiString.h"
#include "TolvGDIObjAPI.h"

class GDIDataBaseType_I;

class DCDComObject_I : public DCDBaseItem_I {
 public:
  explicit DCDComObject_I(DCDParser::CAttParam* declaration);
  ~DCDComObject_I() override;

  int16_t GDICOGetIdentifier(char (*identifier)[256]) override;
  virtual int16_t GDICOGetProperties(COMOBJECTTYPE* type, GDIACCRIGHTS* accessRights);

  DCDComObject* GetFacade() { return &m_DCDFacade; }

 protected:
  DCDParser::CAttParam* m_pDeclaration;
  DCDComObject m_DCDFacade;
};

class GDIComObject_I : public DCDComObject_I {
 public:
  GDIComObject_I();
  ~GDIComObject_I() override;

  void Deactivate() override;
  virtual int16_t GDICOGetInstanceName(char (*instanceName)[512]);
  virtual int16_t GDICOGetInputParameterData(GDIDataBaseType*& value);
  virtual int16_t GDICOGetOutputParameterData(GDIDataBaseType*& value);
  virtual int16_t GDICOWrite(GDICOMMTYPE commType, GDIERROR* error);
  virtual int16_t GDICORead(GDICOMMTYPE commType, GDIERROR* error);
  virtual int16_t GDICOAcceptOccured(ACCEPTOCCURED* occured);
  virtual int16_t GDICOInfReportOccured(INFREPORTOCCURED* occured);
  virtual int16_t SetParameterObjects(GDIDATA* input, GDIDATA* output);
  virtual void SetInfReportOccured();
  virtual void SetAcceptOccured();
  virtual GDIDataBaseType_I* GetInfReportValue();
  virtual GDIDataBaseType_I* GetAcceptValue();
  virtual const char* GetInstanceNameText();
  virtual int16_t SetAcceptParameter(GDIDATA* data);
  virtual int16_t SetInfReportParameter(GDIDATA* data);
  virtual void Attach(GDICOMOBJECT* comObject);

  // The full deactivation, with the engine object's deletion.
  int16_t Deactivate(GDIERROR* error, bool wait);
  GDIDeviceFunction* GetParentObj();

  GDIComObject* GetComObjectFacade() { return &m_Facade; }

 private:
  STRING m_InstanceName;
  GDIDataBaseType_I* m_pInputValue = nullptr;
  GDIDataBaseType_I* m_pOutputValue = nullptr;
  GDIDataBaseType_I* m_pInfReportValue = nullptr;
  ACCEPTOCCURED m_AcceptOccured = gdiac_noAccept;
  INFREPORTOCCURED m_InfReportOccured = gdiir_noInfReport;
  GDIDataBaseType_I* m_pAcceptValue = nullptr;
  GDICOMOBJECT* m_pComObject = nullptr;
  GDIComObject m_Facade;
};
