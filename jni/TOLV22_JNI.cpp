// The binding library is assembled whole from the static library jni_binding
// (see CMakeLists.txt); this unit only anchors the target.
