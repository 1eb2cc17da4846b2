// DCDDeviceFunction_I: one interface of a DCD module, with its declared
// communication objects and operations; GDIDeviceFunction_I: the API
// object of one device function (GDIDEVICEFUNCTION) of a connection.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "ApiFrame.h"
#include "DCD_APIClasses_src/DCDObjectViews.h"
#include "GDIDeviceFunction.h"
#include "LockOrder/LockOrder.h"
#include "SharedMemory.h"
#include "Strings/GdiString.h"
#include "TolvGDIObjAPI.h"

class DCDComObject_I;
class GDIComObject_I;
class GDICOMOBJECT;
class DCDOperation_I;
class DCDComObjectIterator_I;
class DCDOperationIterator_I;
class GDIComObjectIterator_I;
class GDIDEVICEFUNCMEMBER;
class GDIINSTANCE;
class GDIOperationIterator_I;

class DCDDeviceFunction_I : public DCDBaseItem_I {
 public:
  explicit DCDDeviceFunction_I(DCDParser::CInterface* interface);
  ~DCDDeviceFunction_I() override;

  int16_t GDICOGetIdentifier(char (*identifier)[256]) override;
  virtual int16_t GDICOGetDCDComObjIterator(DCDComObjectIterator*& iterator);
  virtual int16_t GDICOGetDCDOperationIterator(DCDOperationIterator*& iterator);

  void Deactivate() override;

  DCDDeviceFunction* GetFacade() { return &m_DCDFacade; }

 protected:
  template <class TItem>
  static void DeleteItems(SharedMemory<TItem*>& list);
  // An iterator over the interface's declarations of one kind, made with
  // its list on the first request.
  template <class TIterator, class TItem, class TDeclaration, class TFacade>
  int16_t HandOutDeclarations(TIterator*& own, SharedMemory<TItem*>& list,
                              bool (DCDParser::CInterface::*first)(TDeclaration*&),
                              bool (DCDParser::CInterface::*next)(TDeclaration*&, const TDeclaration*),
                              TFacade*& out, const char* method);

  SharedMemory<DCDOperation_I*> m_Operations;
  SharedMemory<DCDComObject_I*> m_ComObjects;
  DCDDeviceFunction m_DCDFacade;
  DCDComObjectIterator_I* m_pComObjectIterator = nullptr;
  DCDOperationIterator_I* m_pOperationIterator = nullptr;
  DCDParser::CInterface* m_pInterface;
  std::mutex m_BuildLock;
};

class GDIDeviceFunction_I : public DCDDeviceFunction_I {
 private:
  // The API objects of the members with their engine objects.
  struct TMemberObject {
    GDIINSTANCE* engineObject;
    DCDBaseItem_I* object;
    // A communication object whose creation the driver has not completed:
    // retired before its API object goes, which then deletes nothing on
    // the driver (the driver gave no handle); it goes with the function.
    GDIDEVICEFUNCMEMBER* pending = nullptr;
  };

 public:
  explicit GDIDeviceFunction_I(DCDParser::CInterface* interface);
  ~GDIDeviceFunction_I() override;

  virtual int16_t GDICOGetInstanceName(char (*instanceName)[512]);
  virtual int16_t GDICOCreateComObject(const char* name, const char* const instanceName, GDICOMMTYPE commType,
                                       GDIComObject*& comObject, GDIERROR* error);
  virtual int16_t GDICOCreateOperation(const char* name, const char* const instanceName,
                                       GDIOperation*& operation, GDIERROR* error);
  virtual int16_t GDICOGetComObjectByName(const char* instanceName, GDIComObject*& comObject);
  virtual int16_t GDICOGetComObjectIterator(GDIComObjectIterator*& iterator);
  virtual int16_t GDICOGetOperationByName(const char* instanceName, GDIOperation*& operation);
  virtual int16_t GDICOGetOperationIterator(GDIOperationIterator*& iterator);
  // Called by the connection. Its communication objects go on the driver
  // first, then the function. Every refusal (a member in use) comes before
  // anything is deleted; a deletion that the driver fails on the way frees
  // nothing: what the driver deleted stays deactivated (retired) with its
  // values, the rest as it was. On success the API objects of the members
  // go before the engine function.
  virtual int16_t DeleteDevFunc(GDICOMMTYPE commType, GDIERROR* error);
  // The same in its steps, for a connection's deletion, which takes every
  // function before it deletes any: the function object's lock (waiting
  // for the methods that run on it), its communication objects' locks,
  // then, under the connection's call step, the engine function with its
  // members (GDIDEVICEFUNCTION::TakeForDeletion). Each step answers 0 or
  // its refusal (-1021, -1033) with nothing deleted; whatever is still
  // taken when the object goes is given up as it was.
  class CDeletion {
   public:
    explicit CDeletion(GDIDeviceFunction_I& function);
    ~CDeletion();
    CDeletion(const CDeletion&) = delete;
    CDeletion& operator=(const CDeletion&) = delete;

    // Before the call step: the communication objects' locks, without
    // waiting (-1033 when one is busy: a read or a write runs on it).
    int16_t TakeObjects();
    // Under the call step.
    int16_t TakeEngine(GDIERROR* error);
    int16_t DeleteOnDriver(GDICOMMTYPE commType, GDIERROR* error);
    // After the call step, with what DeleteOnDriver answered (or, for a
    // function that was taken and not deleted, the refusal or failure that
    // stopped the connection's deletion): a deletion the driver took on
    // ends (with retire, a function the driver deleted at once, 0, stays
    // attached and retired with its connection, for the connection to
    // release), any other is given up. Its answer.
    int16_t End(int16_t result, bool retire, GDIERROR* error);

   private:
    // The communication objects' locks let go; those deleted on the driver
    // are closed for good.
    static void LetGoOfObjects(void* deletion);
    // A TDeletionLetGo's release: the objects' locks, then the members'
    // API objects.
    static void ReleaseMembersTaken(void* deletion);

    GDIDeviceFunction_I& m_function;
    std::vector<GDIComObject_I*> m_objects;
    std::vector<GDICOMOBJECT*> m_deleteFirst;
    std::vector<TMemberObject> m_members;
    TTakenFunction m_taken;
    bool m_objectsTaken = false;
    GDIERROR m_local{};
  };
  virtual const char* GetInstanceNameText();

  // The API objects of the children and the engine function go.
  void Deactivate() override;
  // Also false once the engine deleted its function under it ("ClearAllObject"):
  // every method then answers -1021.
  bool IsActivated() override;

  void Attach(GDIDEVICEFUNCTION* deviceFunction);
  // Deletes an object that belongs to its engine function, which is going:
  // the API objects of its members go, and nothing of the function's is
  // deleted on the driver.
  static void ReleaseWithEngineFunction(void* object);
  int16_t Refresh();
  GDIDeviceConnection* GetParentObj();
  // One creation of members at a time (taken beside the shared object
  // lock): the look for an object of the declaration and the making of
  // one are one step, so that one declaration gives one object.
  std::unique_lock<CCheckedRecursiveMutex> LockMemberCreation();
  // The same for an application's creation call. From inside an
  // application callback it does not wait for another thread's creation,
  // which may wait for the driver while the driver waits for this
  // callback: the lock is then not held, and the call answers -1004 as a
  // busy driver would. A callback on the creating thread itself goes on.
  std::unique_lock<CCheckedRecursiveMutex> LockMemberCreationForCall();

  GDIDeviceFunction* GetDeviceFunctionFacade() { return &m_Facade; }
  GDIDEVICEFUNCTION* GetEngineObject() const { return m_pDeviceFunction; }
  // The facade of the API object of a member's engine device function;
  // null when the member has none or the function no API object.
  static GDIDeviceFunction* FacadeOfMemberFunction(GDIINSTANCE* member);

 private:
  // The engine function's connection's instance name; empty without one.
  const char* ConnectionNameText();
  // The first member of the engine function, walked with first and next,
  // that matches and has an API object; null when there is none.
  template <class TMember, class TObject_I, class TMatch>
  TObject_I* FindMember(int16_t (GDIDEVICEFUNCTION::*first)(TMember*&),
                        int16_t (GDIDEVICEFUNCTION::*next)(TMember*&), TMatch&& match);
  std::vector<TMemberObject> Members();
  // Detaches and deletes them; a TDeletionLetGo's release.
  static void ReleaseMembers(void* members);
  // Under the exclusive lock: the API objects of the members go.
  void DeleteMemberObjects();

  GDIComObjectIterator_I* m_pGDIComObjectIterator = nullptr;
  GDIOperationIterator_I* m_pGDIOperationIterator = nullptr;
  GDIDEVICEFUNCTION* m_pDeviceFunction = nullptr;
  STRING m_InstanceName;
  GDIDeviceFunction m_Facade;
  CCheckedRecursiveMutex m_MemberCreationLock{"function's member-creation lock"};
};
