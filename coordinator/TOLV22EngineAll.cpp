// The coordinator library is assembled whole from the static libraries of
// its subsystems (see CMakeLists.txt); this unit only anchors the target.
