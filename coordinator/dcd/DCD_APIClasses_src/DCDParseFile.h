// The parse driver: one DCD file through the preprocessor, the choice of
// the GDI version, the base declarations, the scanner and grammar and the
// semantic pass into a fresh parse root, whose parse status carries the
// outcome.
#pragma once

namespace DCDParser {
class CDCDInternal;
}

// The root of the parse in progress (null between parses). Only one DCD
// parse runs in the process at a time: the caller holds the parse lock.
extern DCDParser::CDCDInternal* g_poDCDInternal;

// Parses the file (may be null: reported in the status) into the new,
// empty root and returns the root; null only for a null root.
DCDParser::CDCDInternal* DCDParseFile(const char* path, DCDParser::CDCDInternal* root);
