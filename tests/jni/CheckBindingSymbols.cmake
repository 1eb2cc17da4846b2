# What libTOLV22_JNI.so exports and what it takes from others: exactly its
# JNI names (the natives of the two System methods and of the 212 wrapper
# entry points, ten of them the earlier set entry points no Java method
# binds to), JNI_OnLoad, JNI_OnUnload and KsvGetModuleInfo; its trace client
# and critical sections are its own copies, never the coordinator's.
#   cmake -DLIBRARY=<libTOLV22_JNI.so> -DNM=<nm> -P CheckBindingSymbols.cmake
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE defined RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
execute_process(COMMAND ${NM} -D --undefined-only ${LIBRARY} OUTPUT_VARIABLE undefined)

string(REPLACE "\n" ";" defined "${defined}")
set(exports 0)
set(wrappers 0)
set(earlier 0)
set(system 0)
set(library 0)
foreach(line IN LISTS defined)
  if(line MATCHES "^[0-9a-f]+ [A-Za-z] ([^ ]+)$")
    set(name "${CMAKE_MATCH_1}")
    if(name MATCHES "^Java_tolv22_internals_interfaces_[A-Za-z0-9_]+$")
      math(EXPR wrappers "${wrappers} + 1")
      if(name MATCHES "_(GDIDATASetAsArray|GDIDATASetAsString)_(bak)?$")
        math(EXPR earlier "${earlier} + 1")
      endif()
    elseif(name MATCHES "^Java_tolv22_util_System_(Beep|BeepEx)$")
      math(EXPR system "${system} + 1")
    elseif(name MATCHES "^(JNI_OnLoad|JNI_OnUnload|KsvGetModuleInfo)$")
      math(EXPR library "${library} + 1")
    else()
      message(FATAL_ERROR "exported beside the JNI names: ${name}")
    endif()
    math(EXPR exports "${exports} + 1")
  endif()
endforeach()
if(NOT wrappers EQUAL 212 OR NOT earlier EQUAL 10 OR NOT system EQUAL 2 OR NOT library EQUAL 3)
  message(FATAL_ERROR "exports: ${wrappers} wrapper entry points (212 expected), ${earlier} earlier set entry "
                      "points (10), ${system} System natives (2), ${library} library functions (3)")
endif()

string(REPLACE "\n" ";" undefined "${undefined}")
foreach(line IN LISTS undefined)
  if(line MATCHES "(Trace|CFastCriticalSection|CCritSec|platform)")
    message(FATAL_ERROR "taken from another library: ${line}")
  endif()
endforeach()
message(STATUS "${exports} exports, base services of its own")
