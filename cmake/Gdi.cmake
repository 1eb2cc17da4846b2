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
function(gdi_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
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
