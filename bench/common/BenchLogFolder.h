// The folder the drivers of a benchmark run write their log files into.
#pragma once

#include <string>

// Made once per run under /tmp and named in GDI_LOG_DIR before any driver
// is loaded; removed with its files when the program ends, since a stream
// run writes tens of megabytes. A GDI_LOG_DIR the caller set is used as it
// is and kept.
const std::string& BenchLogFolder();
