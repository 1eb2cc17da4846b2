#include "TestSupport.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "PA_API4.h"
#include "VD.h"

// The identity of the skeleton when it is linked into a test program.
const GDIDriverInfo g_GDIDriverInfo = {"gdistd_tests", "1.0.0.0 (test)", 0x01000000u, "Test Vendor"};

ScopedLogDir::ScopedLogDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "gdistd-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  m_Path = mkdtemp(buf.data());
  if (const char* prev = std::getenv("GDI_LOG_DIR")) {
    m_HadPrevious = true;
    m_Previous = prev;
  }
  setenv("GDI_LOG_DIR", m_Path.c_str(), 1);
}

ScopedLogDir::~ScopedLogDir() {
  if (m_HadPrevious)
    setenv("GDI_LOG_DIR", m_Previous.c_str(), 1);
  else
    unsetenv("GDI_LOG_DIR");
  std::error_code ec;
  std::filesystem::remove_all(m_Path, ec);
}

std::string ScopedLogDir::ReadFile(const std::string& name) const {
  std::ifstream in(m_Path + "/" + name + ".log", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> ScopedLogDir::ReadLines(const std::string& name) const {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(name));
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

ScopedDebugChannel::ScopedDebugChannel(const char* name) {
  GetPA().SetDebugName(name);
  GetPA().UseDebug(true);
}

ScopedDebugChannel::~ScopedDebugChannel() {
  while (GetPA().GetDebugRefCount() > 0) GetPA().UseDebug(false);
}
