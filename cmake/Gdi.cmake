# Helpers shared by every folder of the build.

# Adds every immediate subfolder of the current folder that holds a
# CMakeLists.txt, in alphabetical order.
function(gdi_add_subfolders)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# A test program's own code is compiled at -O0: the code it tests keeps the
# build's optimization, and the test sources, more than half of what a
# build compiles, mostly wait for threads and devices (at -O1 they take a
# sixth more time to compile, at -O2 a half more; under the sanitizers half
# as long again at -O1). In the AddressSanitizer build the test sources
# keep the address checks but leave out the undefined-behaviour checks,
# which cost a third of their compile time: the coordinator, the drivers
# and the adapter they test keep both.
set(GDI_TEST_COMPILE_OPTIONS -O0)
if(GDI_SANITIZE)
  list(APPEND GDI_TEST_COMPILE_OPTIONS -fno-sanitize=undefined)
endif()

# GoogleTest's header and the standard headers the tests use most, compiled
# once per build folder for every test program: the test sources then
# compile in 30 % less processor time in the normal build and 23 % less in
# the sanitizer builds (the standard headers give a tenth of that). A
# precompiled header serves only compiles with the flags it was made with
# (-fPIE, not a library's -fPIC), so its host is a program of the tests'
# folder with their options; a test program that took options of its own
# would compile without it (-Winvalid-pch says so).
function(gdi_test_precompiled_header)
  if(TARGET gdi_test_pch)
    return()
  endif()
  set(source ${PROJECT_BINARY_DIR}/gdi_test_pch.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Host of the test programs' precompiled header.\n")
  add_executable(gdi_test_pch EXCLUDE_FROM_ALL ${source})
  target_link_libraries(gdi_test_pch PRIVATE GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_options(gdi_test_pch PRIVATE ${GDI_TEST_COMPILE_OPTIONS})
  target_precompile_headers(gdi_test_pch PRIVATE
    <gtest/gtest.h>
    <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <cstdio> <cstdlib> <cstring>
    <filesystem> <fstream> <functional> <future> <map> <memory> <mutex> <string> <thread>
    <utility> <vector>)
endfunction()

# gdi_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <label>]
#              [ENVIRONMENT <VAR=value...>] [TIMEOUT <seconds>] [THREADED])
# Builds a GoogleTest program and registers each of its tests with CTest.
# Test discovery passes properties on as one flat list, so a program carries
# one label; more would turn into stray property names.
# THREADED marks a program whose tests run real threads: its tests also
# carry the label "threads", and the target gdi_threaded_tests builds it, so
# that the ThreadSanitizer build (GDI_SANITIZE_THREAD) builds and runs these
# programs only.
function(gdi_add_test name)
  cmake_parse_arguments(T "THREADED" "TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  list(LENGTH T_LABELS label_count)
  if(label_count GREATER 1)
    message(FATAL_ERROR "gdi_add_test(${name}): give one label, not ${T_LABELS}")
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_options(${name} PRIVATE ${GDI_TEST_COMPILE_OPTIONS})
  gdi_test_precompiled_header()
  target_precompile_headers(${name} REUSE_FROM gdi_test_pch)
  # Much of a test source's compile time goes into the headers it shares
  # with the program's other sources (the project's, beyond the precompiled
  # ones), so a program's sources are compiled eight at a time as one.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  if(T_ENVIRONMENT)
    list(APPEND props ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ${props})
  if(T_THREADED)
    if(NOT TARGET gdi_threaded_tests)
      add_custom_target(gdi_threaded_tests)
    endif()
    add_dependencies(gdi_threaded_tests ${name})
    # Runs after the discovery script, which leaves the list of the
    # program's tests in ${name}_TESTS.
    set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_threads.cmake)
    file(WRITE ${labels_file}
      "if(DEFINED ${name}_TESTS)\n"
      "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${T_LABELS};threads\")\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
  endif()
endfunction()

# gdi_add_benchmark(<name> SOURCES <files...> [LIBS <targets...>])
# Benchmarks are run by hand, so a build builds them only when asked to:
# `cmake --build build --target gdi_benchmarks` (all of them) or by name.
function(gdi_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} EXCLUDE_FROM_ALL ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  if(NOT TARGET gdi_benchmarks)
    add_custom_target(gdi_benchmarks)
  endif()
  add_dependencies(gdi_benchmarks ${name})
endfunction()

# gdi_export_only(<target> <version script>)
# Restricts what a shared library exports to the names of its version script
# (a device driver exports exactly its GDI_* entry points).
function(gdi_export_only target script)
  target_link_options(${target} PRIVATE "LINKER:--version-script=${script}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()

# gdi_link_whole(<shared target> <static libs...>)
# Links every object of the named static libraries (those that exist) into
# a shared library, so that everything they export is in it, and takes over
# their usage requirements.
function(gdi_link_whole target)
  set(archives)
  foreach(lib IN LISTS ARGN)
    if(TARGET ${lib})
      list(APPEND archives $<TARGET_FILE:${lib}>)
      target_link_libraries(${target} PRIVATE ${lib})
    endif()
  endforeach()
  target_link_options(${target} PRIVATE "LINKER:--whole-archive" ${archives} "LINKER:--no-whole-archive")
endfunction()

# gdi_add_fuzzer(<name> SOURCES <files...> [LIBS <targets...>]
#                SEEDS <globs...> [DICT <file>] [OPTIONS <libFuzzer flags...>])
# A fuzz target: the sources define LLVMFuzzerTestOneInput. Its seed corpus
# is every file the globs name (relative to the project folder, usually in
# tests/data, so that each fixture of a fault found by fuzzing seeds it too).
# - In the fuzz build (GDI_FUZZ, clang) it is a libFuzzer program, run by the
#   CTest test fuzz.<name> (label "fuzz") for GDI_FUZZ_SECONDS on a working
#   corpus <name>.corpus in its build folder, which keeps what a run found
#   for the next run. A finding stops the run and is kept as <name>-crash-...
#   (or -leak-, -timeout-, -oom-) beside it.
# - In every other build it is a program that runs each seed once through
#   the target (CTest test fuzz_replay.<name>), so that the target keeps
#   compiling and its seeds keep passing in the normal and sanitizer builds.
set(GDI_FUZZ_SECONDS 30 CACHE STRING "Seconds each fuzz target runs in the fuzz build's CTest tests")
function(gdi_add_fuzzer name)
  cmake_parse_arguments(F "" "DICT" "SOURCES;LIBS;SEEDS;OPTIONS" ${ARGN})
  set(globs)
  foreach(glob IN LISTS F_SEEDS)
    list(APPEND globs ${PROJECT_SOURCE_DIR}/${glob})
  endforeach()
  file(GLOB seeds CONFIGURE_DEPENDS ${globs})
  if(NOT seeds)
    message(FATAL_ERROR "gdi_add_fuzzer(${name}): no seed file matches ${F_SEEDS}")
  endif()
  if(NOT TARGET gdi_fuzzers)
    add_custom_target(gdi_fuzzers)
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS} gdi_fuzz_support)
  add_dependencies(gdi_fuzzers ${name})

  if(NOT GDI_FUZZ)
    target_link_libraries(${name} PRIVATE gdi_fuzz_replay)
    add_test(NAME fuzz_replay.${name} COMMAND ${name} ${seeds})
    set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS fuzz-replay TIMEOUT 120)
    return()
  endif()

  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  # libFuzzer reads its seeds from folders: the matching files are copied
  # into one of the target's own at every configuration.
  set(seedDir ${CMAKE_CURRENT_BINARY_DIR}/${name}.seeds)
  set(corpusDir ${CMAKE_CURRENT_BINARY_DIR}/${name}.corpus)
  set(workDir ${CMAKE_CURRENT_BINARY_DIR}/${name}.tmp)
  file(REMOVE_RECURSE ${seedDir})
  file(COPY ${seeds} DESTINATION ${seedDir})
  file(MAKE_DIRECTORY ${corpusDir} ${workDir})
  # An input may run 25 s before it counts as a hang: the sanitizer's
  # allocator writes every page of a large block, and a description may hold
  # up to 128 MiB of values, which on a loaded machine has passed 10 s.
  set(flags
    -max_total_time=${GDI_FUZZ_SECONDS}
    -timeout=25
    -rss_limit_mb=2048
    -max_len=8192
    -close_fd_mask=1
    -print_final_stats=1
    -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/${name}-)
  if(F_DICT)
    list(APPEND flags -dict=${CMAKE_CURRENT_SOURCE_DIR}/${F_DICT})
  endif()
  add_test(NAME fuzz.${name} COMMAND ${name} ${flags} ${F_OPTIONS} ${corpusDir} ${seedDir})
  math(EXPR limit "${GDI_FUZZ_SECONDS} * 2 + 120")
  # The drivers' records are byte-packed as their descriptions lay them
  # out, so a sequence's buffer pointer can sit at an odd offset; the leak
  # checker must count such pointers, or it reports those buffers as lost.
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT ${limit}
                       ENVIRONMENT "TMPDIR=${workDir};LSAN_OPTIONS=use_unaligned=1")
endfunction()

# gdi_sanitizer_defaults()
# In the AddressSanitizer build, links the runtime's settings (the target
# gdi_sanitizer_defaults of tests/support) into every program the build
# makes: its tests, the programs they start and the example. Called once,
# after every folder has added its targets.
function(gdi_sanitizer_defaults)
  if(NOT TARGET gdi_sanitizer_defaults)
    return()
  endif()
  set(folders ${PROJECT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE")
        target_link_libraries(${target} PRIVATE gdi_sanitizer_defaults)
      endif()
    endforeach()
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
  endwhile()
endfunction()
