// The coordinator library exports its public classes and nothing of their
// implementation classes: its dynamic symbol table is read from the built
// file itself.
#include <cxxabi.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// The demangled names of the symbols a shared library defines.
std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
  // A file that cannot be opened gives an empty image, so it takes the same early return below as
  // a file too short for an ELF header.
  std::ifstream file(path, std::ios::binary);
  const std::vector<char> image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::set<std::string> names;
  if (image.size() < sizeof(Elf64_Ehdr)) {
    return names;
  }
  Elf64_Ehdr header;
  // The ELF structures are copied out with memcpy because a vector of char promises no alignment
  // for them.
  std::memcpy(&header, image.data(), sizeof header);
  // Section header i lies at e_shoff + i * 64, the size of Elf64_Shdr, so the header with index 3
  // starts 192 bytes into the table.
  for (uint16_t i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr section;
    std::memcpy(&section, image.data() + header.e_shoff + i * sizeof section, sizeof section);
    // Only the dynamic symbol table counts. A full symbol table (SHT_SYMTAB) may also name symbols
    // that are not exported.
    if (section.sh_type != SHT_DYNSYM) {
      continue;
    }
    // For a symbol table, sh_link is the section index of the string table that holds its names.
    Elf64_Shdr strings;
    std::memcpy(&strings, image.data() + header.e_shoff + section.sh_link * sizeof strings, sizeof strings);
    // The condition leaves out a partial last entry: with 24-byte symbols and an sh_size of 72 the
    // offsets are 0, 24 and 48.
    for (size_t offset = 0; offset + sizeof(Elf64_Sym) <= section.sh_size; offset += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol;
      std::memcpy(&symbol, image.data() + section.sh_offset + offset, sizeof symbol);
      // Undefined entries are imports from other libraries, and a zero st_name means the symbol
      // has no name.
      if (symbol.st_shndx == SHN_UNDEF || symbol.st_name == 0) {
        continue;
      }
      const char* name = image.data() + strings.sh_offset + symbol.st_name;
      int status = 0;
      // Given a null buffer, the demangler allocates its result with malloc, hence the free below,
      // which accepts null. A name that is not a mangled C++ name gives a non-zero status and is
      // kept as it stands.
      char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
      names.insert(status == 0 && demangled != nullptr ? demangled : name);
      std::free(demangled);
    }
  }
  return names;
}

TEST(ExportTest, PublicClassesLeaveTheLibraryAndTheirImplementationsDoNot) {
  const std::set<std::string> symbols = DefinedDynamicSymbols(TOLV22_ENGINE_ALL);
  // The test stops here on an empty set, since the search for _I names at the end would find
  // nothing in it and pass.
  ASSERT_FALSE(symbols.empty());

  const char* publicClasses[] = {"DCDBaseItem",
                                 "GDIWorkSpace",
                                 "DCDModule",
                                 "GDIDeviceConnection",
                                 "DCDDeviceFunction",
                                 "GDIDeviceFunction",
                                 "DCDComObject",
                                 "GDIComObject",
                                 "DCDOperation",
                                 "GDIOperation",
                                 "GDIIterator",
                                 "GDIWorkSpaceIterator",
                                 "DCDModuleIterator",
                                 "GDIDeviceConnectionIterator",
                                 "DCDDevFuncIterator",
                                 "GDIDevFuncIterator",
                                 "DCDComObjectIterator",
                                 "GDIComObjectIterator",
                                 "DCDOperationIterator",
                                 "GDIOperationIterator",
                                 "GDIDataTypeIterator",
                                 "GDICoordinator",
                                 "GDIDataBaseType",
                                 "GDIDataShort",
                                 "GDIDataUShort",
                                 "GDIDataLong",
                                 "GDIDataULong",
                                 "GDIDataFloat",
                                 "GDIDataDouble",
                                 "GDIDataChar",
                                 "GDIDataUChar",
                                 "GDIDataEnum",
                                 "GDIDataBoolean",
                                 "GDIDataDevFuncReference",
                                 "GDIDataStructure",
                                 "GDIDataUnion",
                                 "GDIDataSequence",
                                 "GDIDataArray"};
  for (const char* name : publicClasses) {
    const std::string cls = name;
    // The lookups use the demangler's spelling, for example "vtable for GDIIterator" and
    // "GDIIterator::GDIIterator()".
    EXPECT_TRUE(symbols.count("vtable for " + cls)) << cls;
    EXPECT_TRUE(symbols.count("typeinfo for " + cls)) << cls;
    EXPECT_TRUE(symbols.count(cls + "::" + cls + "()")) << cls;
  }
  EXPECT_TRUE(symbols.count("GDIComObject::GetParentObj()"));
  EXPECT_TRUE(symbols.count("GDIOperation::GetParentObj()"));
  EXPECT_TRUE(symbols.count("GDIDeviceFunction::GetParentObj()"));
  EXPECT_TRUE(symbols.count("GDIDeviceConnection::GetParentObj()"));

  // Members, tables and type information of an _I class; a facade member
  // that takes an _I pointer is the facade's own.
  const std::regex implementation(R"((^|[^\w])\w+_I(::|$))");
  // "vtable for DCDModule_I" matches at the end of the text and "DCDModule_I::" at the colons. In
  // "DCDModule::DCDModule(DCDModule_I*)" the _I is followed by a star, so that name passes.
  for (const std::string& symbol : symbols) {
    EXPECT_FALSE(std::regex_search(symbol, implementation)) << symbol;
  }
}

}  // namespace
