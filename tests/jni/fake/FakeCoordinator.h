// The fake coordinator of the binding's tests: the coordinator's public
// classes defined here, in place of the coordinator library, with results a
// test scripts from Java. Each fake object is a facade of the public header
// bound to a fake implementation object (DCDBaseItem_I here), which records
// the calls made on it and answers them as scripted: a result per method,
// the object a method hands out, the numbers it hands out, and the texts
// the binding passed.
//
// Later tests add classes by defining the rest of a class's operations
// here and a kind in fake::NewObject.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "TolvDbAPI.h"
#include "TolvGDIObjAPI.h"

// The scripted implementation object behind every fake object.
class DCDBaseItem_I {
 public:
  explicit DCDBaseItem_I(std::string kind = std::string()) : m_kind(std::move(kind)) {}
  virtual ~DCDBaseItem_I() = default;

  const std::string& Kind() const { return m_kind; }

  // The result of the method's next calls (0 until scripted).
  void Script(const std::string& method, int16_t result);
  // The method's next calls throw a native exception.
  void ThrowFrom(const std::string& method);
  // Records a call; throws when scripted to, else answers the result.
  int16_t Call(const char* method);
  uint32_t CallCount(const std::string& method);

  void SetIdentifier(const std::string& bytes);
  std::string Identifier();
  // The identifier as the coordinator copies it: at most 255 bytes and a zero.
  void CopyIdentifier(char (*identifier)[256]);
  // The identifier into a field of another width (instance names).
  void CopyIdentifierTo(char* field, size_t size);

  // The object a method hands out (null until set).
  void SetOutput(const std::string& method, void* object);
  void* Output(const std::string& method);
  // The numbers a method hands out (0 where none is set).
  void SetNumbers(const std::string& method, std::vector<int64_t> numbers);
  int64_t Number(const std::string& method, size_t index);
  // What the binding passed to a method (its last call), as bytes.
  void Record(const std::string& method, std::string text);
  std::string Recorded(const std::string& method);

  // The error record a method fills in (a cleared one until set).
  void SetError(const std::string& method, const GDIERROR& error);
  void FillError(const std::string& method, GDIERROR* error);

  // The items an iterator walks (or the members of a structure or union):
  // Step(true) restarts at the first, Step(false) moves on; false past the
  // last.
  void SetItems(std::vector<void*> items);
  std::vector<void*> Items();
  bool Step(bool first, void*& item);

  // A value's data buffer: what the binding wrote, or what a test stored.
  // Written and read with a size, as the engine's value classes do: the
  // buffer grows with zeros where it is shorter.
  void SetData(std::string bytes);
  std::string Data();
  void CopyDataIn(const unsigned char* from, size_t size);
  void CopyDataOut(unsigned char* to, size_t size);

  // The owner that GetParentObj answers.
  void SetParent(void* parent);
  void* Parent();

  // The callbacks a fake workspace was made with.
  struct Callbacks {
    GDICB_COMPLETECO completeCO = nullptr;
    GDICB_COMPLETEOP completeOP = nullptr;
    GDICB_INFREPORT report = nullptr;
    GDICB_EXCEPTION exception = nullptr;
    GDICB_ACCEPT accept = nullptr;
  };
  void SetCallbacks(const Callbacks& callbacks);
  Callbacks GetCallbacks();

 private:
  const std::string m_kind;
  std::mutex m_mutex;
  std::string m_identifier;
  std::map<std::string, int16_t> m_results;
  std::set<std::string> m_throwing;
  std::map<std::string, uint32_t> m_calls;
  std::map<std::string, void*> m_outputs;
  std::map<std::string, std::vector<int64_t>> m_numbers;
  std::map<std::string, std::string> m_recorded;
  std::map<std::string, GDIERROR> m_errors;
  void* m_parent = nullptr;
  std::vector<void*> m_items;
  size_t m_cursor = 0;
  std::string m_data;
  Callbacks m_callbacks;
};

class GDIIterator_I : public DCDBaseItem_I {
 public:
  using DCDBaseItem_I::DCDBaseItem_I;
};

class GDICoordinator_I : public DCDBaseItem_I {
 public:
  using DCDBaseItem_I::DCDBaseItem_I;
};

namespace fake {

// A module with the identifier (any bytes); the fake owns it until Delete.
DCDModule* NewModule(const std::string& identifier);
// A fake object of a kind, the name of its public class ("GDIWorkSpace",
// "DCDComObject", "GDIComObject", "DCDOperationIterator", ...), with a
// parent for GetParentObj; null for a kind the fake does not make.
void* NewObject(const std::string& kind, void* parent);
// A data value of a type (GDIDATATYPE): the class of the type (a
// GDIDataArray for 20, a GDIDataSequence for 21, both answering the element
// type), a GDIDataBaseType answering the type where the fake has no class.
GDIDataBaseType* NewValue(int32_t type, int32_t elementType);
// The implementation object of a fake object made here (also of a live
// coordinator), or null.
DCDBaseItem_I* ImplementationOf(const void* object);
void Delete(const void* object);

// The version the next coordinator answers (1.5.9.0 until set).
void SetCoordinatorVersion(uint16_t major, uint16_t minor, uint16_t third, uint16_t fourth);
// The coordinator made last and not destroyed, or null.
GDICoordinator* LiveCoordinator();

}  // namespace fake
