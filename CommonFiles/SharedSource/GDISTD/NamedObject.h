// Root of every named object of the driver skeleton.
#pragma once

#include <string>

class CNamedObject {
 public:
  explicit CNamedObject(const char* name);
  virtual ~CNamedObject();

  virtual const std::string& GetName() const;
  virtual const char* GetNameCStr() const;
  virtual const std::string& SetName(const char* name);

 private:
  std::string m_Name;
};
