// The fake coordinator of the binding's tests: the coordinator's public
// classes defined here, in place of the coordinator library, with results a
// test scripts from Java. Each fake object is a facade of the public header
// bound to a fake implementation object (DCDBaseItem_I here), which records
// the calls made on it and answers them as scripted.
//
// Later tests add classes by defining the rest of a class's operations
// here and a maker below.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "TolvDbAPI.h"
#include "TolvGDIObjAPI.h"

// The scripted implementation object behind every fake item.
class DCDBaseItem_I {
 public:
  virtual ~DCDBaseItem_I() = default;

  // The result of the method's next calls (0 until scripted).
  void Script(const std::string& method, int16_t result);
  // The method's next calls throw a native exception.
  void ThrowFrom(const std::string& method);
  // Records a call; throws when scripted to, else answers the result.
  int16_t Call(const char* method);
  uint32_t CallCount(const std::string& method);

  void SetIdentifier(const std::string& bytes);
  // The identifier as the coordinator copies it: at most 255 bytes and a zero.
  void CopyIdentifier(char (*identifier)[256]);

 private:
  std::mutex m_mutex;
  std::string m_identifier;
  std::map<std::string, int16_t> m_results;
  std::set<std::string> m_throwing;
  std::map<std::string, uint32_t> m_calls;
};

namespace fake {

// A module with the identifier (any bytes); the fake owns it until Delete.
DCDModule* NewModule(const std::string& identifier);
// The implementation object of a fake item made here, or null.
DCDBaseItem_I* ImplementationOf(const void* item);
void Delete(const void* item);

}  // namespace fake
