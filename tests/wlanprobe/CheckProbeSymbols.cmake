# libSarvik.so exports its two natives and nothing else.
#   cmake -DLIBRARY=<libSarvik.so> -DNM=<nm> -P CheckProbeSymbols.cmake
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE defined RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" defined "${defined}")
set(names)
foreach(line IN LISTS defined)
  if(line MATCHES "^[0-9a-f]+ [A-Za-z] ([^ @]+)")
    list(APPEND names "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(SORT names)
set(expected
  Java_de_brevindal_merl_pelunt_quillvane_mirrin_SarvikProvider_getRssiValue
  Java_de_brevindal_merl_pelunt_quillvane_mirrin_SarvikProvider_init)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exports ${names}, not ${expected}")
endif()
