// The scan-and-parse step of a DCD parse: the scanner and the grammar run
// over one DCD file (the preprocessor's copy, or the DCD file itself) and
// build the object model in the parse root.
#pragma once

#include <cstdint>
#include <cstdio>

namespace DCDParser {
class CDCDInternal;
}

namespace DCDGrammar {

// The root is prepared for the parse (GDI version, folder of the DCD file,
// base types and constants) and the file has been entered in its status
// (OpenFile). The open file is taken over and closed, as is every file it
// includes. Answers the grammar's result: 0 when the whole input was
// accepted and every action succeeded, 1 after a syntax error or a refused
// action, 2 when the parser stack overflowed or the scanner could not be
// set up; the root's status says why. Only one parse runs in the process
// at a time (the caller holds the parse lock).
int32_t DCDScanAndParse(DCDParser::CDCDInternal* root, FILE* file);

}  // namespace DCDGrammar
