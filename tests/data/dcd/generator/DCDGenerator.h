// Writes large, valid GDI 4.4 DCD files for the parse benchmark and the
// tests: the version constants, the "Header" and the control module, then
// application modules with types, constants, preprocessor conditions,
// interfaces, attributes, parameters and operations, until the file reaches
// the size asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace dcdgen {

struct DCDGeneratorResult {
  bool ok = false;
  std::string error;
  size_t bytes = 0;
  uint32_t modules = 0;     // application modules, the control module not counted
  uint32_t interfaces = 0;  // of the application modules
};

// The file is at least targetBytes long (plus the tail of the last module).
DCDGeneratorResult GenerateDCD(const std::string& path, size_t targetBytes);

}  // namespace dcdgen
