// The iterators over the DCD items of a device function or module (lists
// their owners keep) and over the engine objects of a driver or a device
// function (walked live in the engine).
#pragma once

#include <atomic>
#include <cstdint>

#include "ApiFrame.h"
#include "DCDModule_I.h"
#include "DCD_APIClasses_src/DCDObjectViews.h"
#include "GDIComObject_I.h"
#include "GDIDeviceFunction_I.h"
#include "GDIOperation_I.h"
#include "SharedMemory.h"
#include "TolvGDIObjAPI.h"

class GDIWorkSpace_I;

class DCDComObjectIterator_I : public GDIListIterator_I<DCDComObject_I, DCDComObject> {
 public:
  explicit DCDComObjectIterator_I(SharedMemory<DCDComObject_I*>* comObjects);
  ~DCDComObjectIterator_I() override;
  DCDComObjectIterator* GetFacade() { return &m_Facade; }

 private:
  DCDComObjectIterator m_Facade;
};

class DCDOperationIterator_I : public GDIListIterator_I<DCDOperation_I, DCDOperation> {
 public:
  explicit DCDOperationIterator_I(SharedMemory<DCDOperation_I*>* operations);
  ~DCDOperationIterator_I() override;
  DCDOperationIterator* GetFacade() { return &m_Facade; }

 private:
  DCDOperationIterator m_Facade;
};

// Its own list of the module's interfaces, filled on demand.
class DCDDevFuncIterator_I : public GDIListIterator_I<DCDDeviceFunction_I, DCDDeviceFunction> {
 public:
  explicit DCDDevFuncIterator_I(DCDParser::CModule* module);
  ~DCDDevFuncIterator_I() override;
  int16_t GDICOGetFirstItem(DCDDeviceFunction*& item) override;
  int16_t GDICOGetNextItem(DCDDeviceFunction*& item) override;
  DCDDevFuncIterator* GetFacade() { return &m_Facade; }

 private:
  // One item per interface of the module, in description order, when the
  // list is empty: 0, -1003, or the creation status of an item.
  int16_t FillList();

  SharedMemory<DCDDeviceFunction_I*> m_DeviceFunctions;
  DCDParser::CModule* m_pModule;
  DCDDevFuncIterator m_Facade;
};

class GDIComObjectIterator_I : public GDIIterator_I {
 public:
  // Owned by the device function (owner) whose members it walks.
  explicit GDIComObjectIterator_I(DCDBaseItem_I* owner);
  ~GDIComObjectIterator_I() override;
  virtual int16_t GDICOGetFirstItem(GDIComObject*& item);
  virtual int16_t GDICOGetNextItem(GDIComObject*& item);
  // Called by the owner under its exclusive lock, which a step holds
  // shared.
  void SetDevFunc(GDIDEVICEFUNCTION* deviceFunction) {
    m_pDeviceFunction = deviceFunction;
    m_pPosition.store(nullptr);
  }
  GDIComObjectIterator* GetFacade() { return &m_Facade; }

 private:
  GDIDEVICEFUNCTION* m_pDeviceFunction = nullptr;
  // The member handed out last: the walk's own position in the engine
  // function, which other walks of it do not move.
  std::atomic<GDICOMOBJECT*> m_pPosition{nullptr};
  DCDBaseItem_I* const m_pOwner;
  GDIComObjectIterator m_Facade;
};

class GDIOperationIterator_I : public GDIIterator_I {
 public:
  // Owned by the device function (owner) whose members it walks.
  explicit GDIOperationIterator_I(DCDBaseItem_I* owner);
  ~GDIOperationIterator_I() override;
  virtual int16_t GDICOGetFirstItem(GDIOperation*& item);
  virtual int16_t GDICOGetNextItem(GDIOperation*& item);
  // Called by the owner under its exclusive lock, which a step holds
  // shared.
  void SetDevFunc(GDIDEVICEFUNCTION* deviceFunction) {
    m_pDeviceFunction = deviceFunction;
    m_pPosition.store(nullptr);
  }
  GDIOperationIterator* GetFacade() { return &m_Facade; }

 private:
  GDIDEVICEFUNCTION* m_pDeviceFunction = nullptr;
  std::atomic<GDIOPERATION*> m_pPosition{nullptr};
  DCDBaseItem_I* const m_pOwner;
  GDIOperationIterator m_Facade;
};

class GDIDeviceConnectionIterator_I : public GDIIterator_I {
 public:
  GDIDeviceConnectionIterator_I();
  ~GDIDeviceConnectionIterator_I() override;
  virtual int16_t GDICOGetFirstItem(GDIDeviceConnection*& item);
  virtual int16_t GDICOGetNextItem(GDIDeviceConnection*& item);
  // Set by the workspace at load and cleared at unload, while an
  // application thread may walk.
  void SetDriver(GDIDRIVER* driver);
  // The workspace whose connection objects the walk hands out: a driver
  // that several workspaces hold has the others' connections too.
  void SetOwner(const GDIWorkSpace_I* owner) { m_pOwner = owner; }
  GDIDeviceConnectionIterator* GetFacade() { return &m_Facade; }

 private:
  // From the driver's first connection or on from the walk's position, to
  // the next one with an API object of the owner: 0, -3002 at the end,
  // -1007 without a driver.
  int16_t Walk(bool first, GDIDeviceConnection*& item, const char* method);

  std::atomic<GDIDRIVER*> m_pDriver{nullptr};
  // The connection handed out last; other walks of the driver's
  // connections do not move it.
  std::atomic<VDCONNECTION*> m_pPosition{nullptr};
  const GDIWorkSpace_I* m_pOwner = nullptr;
  GDIDeviceConnectionIterator m_Facade;
};

class GDIDevFuncIterator_I : public GDIIterator_I {
 public:
  GDIDevFuncIterator_I();
  ~GDIDevFuncIterator_I() override;
  virtual int16_t GDICOGetFirstItem(GDIDeviceFunction*& item);
  virtual int16_t GDICOGetNextItem(GDIDeviceFunction*& item);
  void SetDriver(GDIDRIVER* driver);
  void SetOwner(const GDIWorkSpace_I* owner) { m_pOwner = owner; }
  GDIDevFuncIterator* GetFacade() { return &m_Facade; }

 private:
  // From the current connection's first (or next) device function on, over
  // the driver's following connections of the owner, to the next function
  // with an API object: 0, or -3002 at the end. The connection given is
  // held by the caller (GDIDRIVER::HoldVDConnection) and let go here; a
  // null one begins with the driver's first.
  int16_t WalkFunctions(GDIDRIVER* driver, VDCONNECTION* connection, GDIDEVICEFUNCTION* function,
                        GDIDeviceFunction*& item);

  std::atomic<GDIDRIVER*> m_pDriver{nullptr};
  // The walk's own position: the current connection and the function
  // handed out last in it.
  std::atomic<VDCONNECTION*> m_pConnection{nullptr};
  std::atomic<GDIDEVICEFUNCTION*> m_pFunction{nullptr};
  const GDIWorkSpace_I* m_pOwner = nullptr;
  GDIDevFuncIterator m_Facade;
};
