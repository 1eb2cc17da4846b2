# What libTOLV22_JNI.so exports and what it takes from others: only its JNI
# names and KsvGetModuleInfo leave it, and its trace client and critical
# sections are its own copies, never the coordinator's.
#   cmake -DLIBRARY=<libTOLV22_JNI.so> -DNM=<nm> -P CheckBindingSymbols.cmake
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE defined RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
execute_process(COMMAND ${NM} -D --undefined-only ${LIBRARY} OUTPUT_VARIABLE undefined)

string(REPLACE "\n" ";" defined "${defined}")
set(exports 0)
foreach(line IN LISTS defined)
  if(line MATCHES "^[0-9a-f]+ [A-Za-z] ([^ ]+)$")
    set(name "${CMAKE_MATCH_1}")
    if(NOT name MATCHES "^(Java_tolv22_[A-Za-z0-9_]+|JNI_OnLoad|JNI_OnUnload|KsvGetModuleInfo)$")
      message(FATAL_ERROR "exported beside the JNI names: ${name}")
    endif()
    math(EXPR exports "${exports} + 1")
  endif()
endforeach()
if(exports LESS 6)
  message(FATAL_ERROR "only ${exports} exports")
endif()

string(REPLACE "\n" ";" undefined "${undefined}")
foreach(line IN LISTS undefined)
  if(line MATCHES "(Trace|CFastCriticalSection|CCritSec|platform)")
    message(FATAL_ERROR "taken from another library: ${line}")
  endif()
endforeach()
message(STATUS "${exports} exports, base services of its own")
