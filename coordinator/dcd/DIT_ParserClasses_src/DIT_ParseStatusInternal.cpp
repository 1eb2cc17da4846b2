/*
 * Instantiates the status view for the DIT status and defines that status class's destructor.
 */
#include "DIT_ParserClasses_src/DIT_ParseStatusInternal.h"

#include "DCD_ParserClasses_src/ParseStatusView.h"

template class DCDParser::CParseStatusView<DITParser::CDITParseStatusInternal>;

namespace DITParser {

CDITParseStatusInternal::~CDITParseStatusInternal() = default;

}  // namespace DITParser
