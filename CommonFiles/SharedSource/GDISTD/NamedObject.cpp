/*
 * Keeps an object's name as its own copy; a null name becomes "Noname", at construction and on
 * renaming alike.
 */
#include "NamedObject.h"

CNamedObject::CNamedObject(const char* name) : m_Name(name ? name : "Noname") {}
CNamedObject::~CNamedObject() = default;

const std::string& CNamedObject::GetName() const {
  return m_Name;
}
const char* CNamedObject::GetNameCStr() const {
  return m_Name.c_str();
}
const std::string& CNamedObject::SetName(const char* name) {
  m_Name = name ? name : "Noname";
  return m_Name;
}
