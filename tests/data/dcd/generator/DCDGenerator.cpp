/*
 * Builds a device description as one string in memory and writes it to disk in a single step. The
 * text starts with a fixed prologue, then numbered modules are appended until the wanted size is
 * reached. One ID counter is passed by reference through all rounds, which keeps the IDs unique
 * across modules. The file is created only after the whole text has been built, so running out of
 * IDs leaves an existing file untouched.
 */
#include "DCDGenerator.h"

#include <cstdio>
#include <string>

namespace dcdgen {

namespace {

// Its IDs, 0, 2 and 11 to 17, lie below the first generated ID, 100, so they cannot clash.
// SENSOR_VARIANT is tested by each generated module and must be defined before them.
constexpr const char* kPrologue = R"(/* Generated device description of a large measurement system. */
#define GDI_DCD_VER 0x404
#define SENSOR_VARIANT 2

typedef struct {
  octet un8Major;
  octet un8Minor;
  octet un8Revision;
} A_VERSION;

typedef struct {
  char szDitLanguage[8];
  char szDIT[64];
} A_DIT_ENTRY;

typedef char A_NAME[32];

typedef struct {
  A_VERSION GDI_Version;
  unsigned long ulDCD_Version;
  unsigned long ulDriverVersion;
  unsigned long ulDeviceVersion;
  char szDriverName[32];
  char szFactory[32];
  A_DIT_ENTRY aDIT[20];
  A_NAME aCompanion[1];
} A_HEADER;

const A_VERSION CA_GDI_Version = { un8Major = 4, un8Minor = 4, un8Revision = 0 };

const A_HEADER Header = {
  GDI_Version = { un8Major = 4, un8Minor = 4, un8Revision = 0 },
  ulDCD_Version = 0x01000000,
  ulDriverVersion = 0x01000000,
  ulDeviceVersion = 0x01000000,
  szDriverName = "GeneratedDevice",
  szFactory = "Workshop Test",
  aDIT = { { szDitLanguage = "en_US", szDIT = "generated_en_US.dit" } },
  aCompanion = { "" }
};

module Control {
  interface TransitionFct {
    void StartDefinition(in unsigned long ulVDHandle) ::Id(11);
    void EndDefinition(in unsigned long ulVDHandle) ::Id(12);
    void AddDefinition(in unsigned long ulVDHandle) ::Id(13);
    void StartWorking(in unsigned long ulVDHandle) ::Id(14);
    void EndWorking(in unsigned long ulVDHandle) ::Id(15);
    void ChangeDefinition(in unsigned long ulVDHandle) ::Id(16);
    void ClearAllObject(in unsigned long ulVDHandle) ::Id(17);
  } ::Id(2);
} ::Id(0);
)";

// Function IDs: unique across the DCD, and at most 65535 where a text
// block takes its owner's ID as text area.
constexpr uint32_t kFirstID = 100;
constexpr uint32_t kLastID = 65535;

// Appends to a string owned by the caller, which must outlive the writer. Numbers have their own
// overload, so IDs can be streamed without a conversion at each call.
class CWriter {
 public:
  explicit CWriter(std::string& text) : m_text(text) {}
  CWriter& operator<<(const std::string& piece) {
    m_text += piece;
    return *this;
  }
  CWriter& operator<<(uint32_t number) {
    m_text += std::to_string(number);
    return *this;
  }

 private:
  std::string& m_text;
};

// Uses 12 IDs per call: one for the module, four for each of the two channels and three for the
// device. The first module takes 100 to 111 and the next starts at 112. The index goes into the
// module and interface names to keep them distinct.
void AppendModule(std::string& text, uint32_t index, uint32_t& nextID, uint32_t& interfaces) {
  const std::string k = std::to_string(index);
  CWriter out(text);
  // Taken before the body, though it is written only after the closing brace; the members in
  // between draw the numbers that follow. The interfaces do the same.
  const uint32_t moduleID = nextID++;
  out << "\n// Measurement group " << k << ": channels, a device object and their types.\n";
  out << "module Group" << k << " {\n";
  out << "  createparam unsigned short usChannels = 4;\n";
  out << "  createparam long lMode = " << (index % 7) << ";\n";
  // Runs from 100 to 999 and starts again at 100 for index 900. It must stand before TRange, whose
  // upper bound refers to it.
  out << "  const long LIMIT = " << (100 + index % 900) << ";\n";
  out << "  typedef long TRange ::Val(0 .. LIMIT);\n";
  out << "  typedef enum { eIdle, eBusy, eFault = 9 } TState;\n";
  out << "  typedef sequence<char, 32> TLabel;\n";
  out << "  const TLabel NAME = \"Group " << k << "\";\n";
  // Both branches are written out, and the prologue's value of 2 selects the double with a range.
  out << "#if SENSOR_VARIANT > 1\n  typedef double TScale ::Val(-10.0 .. 10.0);\n#else\n"
         "  typedef float TScale;\n#endif\n";
  out << "  typedef struct {\n    long lValue;\n    TScale dScale;\n    TState eState;\n    octet aRaw[4];\n"
         "  } TSample;\n";
  out << "  typedef sequence<TSample, 16> TSamples;\n";
  // eFault has no case of its own and falls under the default.
  out << "  typedef union switch (TState) {\n    case eIdle: long lIdle;\n    case eBusy: double dBusy;\n"
         "    default: char cOther;\n  } TDetail;\n";
  // Two entries for a sequence of up to 16, both with scales inside -10.0 to 10.0. aRaw is left
  // without a value.
  out << "  const TSamples PRESET = { { lValue = 1, dScale = 0.5, eState = eBusy },"
         " { lValue = 2, dScale = 1.5, eState = eIdle } };\n";
  for (uint32_t channel = 0; channel < 2; ++channel) {
    const uint32_t interfaceID = nextID++;
    const std::string c = k + "_" + std::to_string(channel);
    out << "  /* Channel " << c << " of the group. */\n";
    out << "  interface Channel" << c << " {\n";
    out << "    readonly attribute TRange range ::Text(1);\n";
    out << "    attribute TSample sample;\n";
    out << "    readonly attribute TSamples history;\n";
    out << "    attribute TDetail detail;\n";
    out << "    parameter TScale scale;\n";
    out << "    readonly parameter TLabel label = \"channel " << c << "\";\n";
    out << "    createparam unsigned short usIndex;\n";
    out << "    createparam TRange initialRange;\n";
    // Each output statement raises the counter at most once, so the IDs rise in the order of the
    // text.
    out << "    void measure(in long count; out double value) ::Id(" << nextID++ << ");\n";
    out << "    void configure(in TRange range; in TScale scale; out long status) ::Id(" << nextID++
        << ") ::Message(2);\n";
    out << "    void calibrate(in TSamples reference; out TSample result; out long status) ::Id(" << nextID++
        << ");\n";
    out << "  } ::Id(" << interfaceID << ");\n";
    ++interfaces;
  }
  const uint32_t deviceID = nextID++;
  out << "  interface Device" << k << " {\n";
  out << "    readonly attribute char szSerial[16];\n";
  out << "    readonly attribute TState state;\n";
  out << "    void selfTest(out long result) ::Id(" << nextID++ << ");\n";
  out << "    void reset(in unsigned long ulMode) ::Id(" << nextID++ << ");\n";
  out << "  } ::Id(" << deviceID << ");\n";
  ++interfaces;
  out << "} ::Id(" << moduleID << ");\n";
}

}  // namespace

DCDGeneratorResult GenerateDCD(const std::string& path, size_t targetBytes) {
  DCDGeneratorResult result;
  std::string text = kPrologue;
  uint32_t nextID = kFirstID;
  // The size is tested before each module, so the text overshoots by less than one module. A
  // target no longer than the prologue gives a file without application modules.
  while (text.size() < targetBytes) {
    AppendModule(text, result.modules, nextID, result.interfaces);
    ++result.modules;
    // nextID is the next free number, so the run fails once none is left up to the limit. At 12
    // IDs a module, that is after 5453 modules.
    if (nextID > kLastID) {
      result.error = "too many function IDs for the size asked for";
      return result;
    }
  }
  // Binary mode keeps line feeds unchanged, so the reported size is the size on disk.
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    result.error = "cannot create " + path;
    return result;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // Closed even after a short write, so the handle is not leaked. The result counts too, because
  // buffered data may fail to reach the disk only at this point.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    result.error = "cannot write " + path;
    return result;
  }
  // Set only here; each earlier return leaves ok false and bytes 0.
  result.ok = true;
  result.bytes = text.size();
  return result;
}

}  // namespace dcdgen
