#include "FakeCoordinator.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

void DCDBaseItem_I::Script(const std::string& method, int16_t result) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_results[method] = result;
  m_throwing.erase(method);
}

void DCDBaseItem_I::ThrowFrom(const std::string& method) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_throwing.insert(method);
}

int16_t DCDBaseItem_I::Call(const char* method) {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_calls[method];
  if (m_throwing.count(method) != 0) {
    throw std::runtime_error(std::string("scripted failure of ") + method);
  }
  const auto found = m_results.find(method);
  return found != m_results.end() ? found->second : 0;
}

uint32_t DCDBaseItem_I::CallCount(const std::string& method) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto found = m_calls.find(method);
  return found != m_calls.end() ? found->second : 0;
}

void DCDBaseItem_I::SetIdentifier(const std::string& bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_identifier = bytes;
}

void DCDBaseItem_I::CopyIdentifier(char (*identifier)[256]) {
  std::lock_guard<std::mutex> lock(m_mutex);
  const size_t length = std::min<size_t>(::strnlen(m_identifier.c_str(), m_identifier.size()), 255);
  std::memcpy(*identifier, m_identifier.data(), length);
  (*identifier)[length] = '\0';
}

// ------------------------------------------------------------ facades

DCDBaseItem::DCDBaseItem() : m_pDCDBaseItem_I(nullptr) {}
DCDBaseItem::~DCDBaseItem() = default;
void DCDBaseItem::SetDCDBaseItemPtr(DCDBaseItem_I* item) {
  m_pDCDBaseItem_I = item;
}
DCDBaseItem_I* DCDBaseItem::GetDCDBaseItemPtr() const {
  return m_pDCDBaseItem_I;
}

DCDModule::DCDModule() = default;
DCDModule::~DCDModule() = default;

int16_t DCDModule::GDICOGetIdentifier(char (*identifier)[256]) {
  const int16_t result = m_pDCDBaseItem_I->Call("GDICOGetIdentifier");
  if (result == 0) {
    m_pDCDBaseItem_I->CopyIdentifier(identifier);
  }
  return result;
}

int16_t DCDModule::GDICOGetDCDDevFuncIterator(DCDDevFuncIterator*& iterator) {
  iterator = nullptr;
  return m_pDCDBaseItem_I->Call("GDICOGetDCDDevFuncIterator");
}

int16_t DCDModule::GDICOGetConnectingData(GDIDataBaseType*& connectingData) {
  connectingData = nullptr;
  return m_pDCDBaseItem_I->Call("GDICOGetConnectingData");
}

int16_t DCDModule::GDICOCreateDeviceConnection(GDICOMMTYPE, const char* const, GDIDataBaseType*,
                                               GDIDeviceConnection*& connection, GDIERROR*) {
  connection = nullptr;
  return m_pDCDBaseItem_I->Call("GDICOCreateDeviceConnection");
}

// ------------------------------------------------------------ makers

namespace {

struct CFakeModule {
  DCDBaseItem_I implementation;
  DCDModule facade;
};

std::mutex g_itemsMutex;
std::map<const void*, std::unique_ptr<CFakeModule>> g_modules;

}  // namespace

namespace fake {

DCDModule* NewModule(const std::string& identifier) {
  auto module = std::make_unique<CFakeModule>();
  module->implementation.SetIdentifier(identifier);
  module->facade.SetDCDBaseItemPtr(&module->implementation);
  DCDModule* const facade = &module->facade;
  std::lock_guard<std::mutex> lock(g_itemsMutex);
  g_modules.emplace(facade, std::move(module));
  return facade;
}

DCDBaseItem_I* ImplementationOf(const void* item) {
  std::lock_guard<std::mutex> lock(g_itemsMutex);
  const auto found = g_modules.find(item);
  return found != g_modules.end() ? &found->second->implementation : nullptr;
}

void Delete(const void* item) {
  std::unique_ptr<CFakeModule> removed;
  std::lock_guard<std::mutex> lock(g_itemsMutex);
  const auto found = g_modules.find(item);
  if (found != g_modules.end()) {
    removed = std::move(found->second);
    g_modules.erase(found);
  }
}

}  // namespace fake
