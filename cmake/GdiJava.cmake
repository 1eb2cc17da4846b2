# The Java side of the build: the JDK that scripts/setup.sh installs, jars
# compiled with one javac call each, and JUnit 5 runs registered with CTest.
# Included by every folder that builds Java or JNI code.
include_guard(DIRECTORY)

# The JDK is the one whose javac is on the path; its java, jar, JNI headers
# and signal-chaining library are taken from the same home, so that the
# headers a library is built against match the virtual machine that runs it.
find_program(GDI_JAVAC javac REQUIRED)
file(REAL_PATH "${GDI_JAVAC}" _gdi_javac_real)
get_filename_component(_gdi_java_bin "${_gdi_javac_real}" DIRECTORY)
get_filename_component(GDI_JAVA_HOME "${_gdi_java_bin}" DIRECTORY)
set(GDI_JAVA "${GDI_JAVA_HOME}/bin/java")
set(GDI_JAR_TOOL "${GDI_JAVA_HOME}/bin/jar")
set(GDI_JNI_INCLUDE_DIRS "${GDI_JAVA_HOME}/include" "${GDI_JAVA_HOME}/include/linux")
set(GDI_JSIG "${GDI_JAVA_HOME}/lib/libjsig.so")
if(NOT EXISTS "${GDI_JAVA_HOME}/include/jni.h" OR NOT EXISTS "${GDI_JSIG}")
  message(FATAL_ERROR "The JDK at ${GDI_JAVA_HOME} lacks jni.h or libjsig.so")
endif()

# JUnit 5 of Debian's junit5 package: the console launcher jar holds the
# Jupiter API, the parameterized tests and the engine.
find_file(GDI_JUNIT_CONSOLE junit-platform-console-standalone.jar PATHS /usr/share/java NO_DEFAULT_PATH REQUIRED)

# The preloads of every Java test. The JDK's libjsig.so chains the virtual
# machine's signal handlers with the signal guard of the native code. In
# the sanitizer build the sanitizer runtimes come first: the virtual
# machine itself is not instrumented, so they must be in the process before
# any instrumented library is loaded.
set(GDI_JAVA_PRELOAD "${GDI_JSIG}")
# The sanitizer runtimes alone, for a program built without the sanitizers
# that loads instrumented libraries (empty outside the sanitizer build).
set(GDI_SANITIZER_PRELOAD "")
if(GDI_SANITIZE)
  set(_gdi_runtimes)
  foreach(runtime libasan.so libubsan.so)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                    OUTPUT_VARIABLE _gdi_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    file(REAL_PATH "${_gdi_runtime}" _gdi_runtime)
    list(APPEND _gdi_runtimes "${_gdi_runtime}")
  endforeach()
  list(JOIN _gdi_runtimes " " _gdi_runtimes)
  set(GDI_SANITIZER_PRELOAD "${_gdi_runtimes}")
  set(GDI_JAVA_PRELOAD "${_gdi_runtimes} ${GDI_JSIG}")
endif()

# gdi_add_jar(<name> SOURCES <files...> [JARS <jar targets or paths...>])
# Compiles the sources with one javac call into <name>.jar in the current
# binary folder. JARS are the class path of the compilation. The target
# carries the jar's path in its property JAR_FILE and its sources in
# JAR_SOURCES.
function(gdi_add_jar name)
  cmake_parse_arguments(J "" "" "SOURCES;JARS" ${ARGN})
  set(classes "${CMAKE_CURRENT_BINARY_DIR}/${name}.classes")
  set(jar "${CMAKE_CURRENT_BINARY_DIR}/${name}.jar")
  set(sources)
  foreach(source IN LISTS J_SOURCES)
    get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND sources "${source}")
  endforeach()
  set(classpath)
  set(jar_depends)
  foreach(entry IN LISTS J_JARS)
    if(TARGET ${entry})
      # A jar of another folder cannot be a file dependency here; its
      # sources are, so that a change of them compiles this jar again.
      get_target_property(entry_jar ${entry} JAR_FILE)
      get_target_property(entry_sources ${entry} JAR_SOURCES)
      list(APPEND classpath "${entry_jar}")
      list(APPEND jar_depends ${entry} ${entry_sources})
    else()
      list(APPEND classpath "${entry}")
      list(APPEND jar_depends "${entry}")
    endif()
  endforeach()
  set(classpath_option)
  if(classpath)
    list(JOIN classpath ":" classpath_text)
    set(classpath_option -classpath "${classpath_text}")
  endif()
  # javac runs seconds, too short for the virtual machine's optimizing
  # compiler and parallel collector to pay: without them (as the Java tests
  # run) it takes half the processor time and two thirds of the time.
  add_custom_command(OUTPUT "${jar}"
    COMMAND ${CMAKE_COMMAND} -E rm -rf "${classes}"
    COMMAND "${GDI_JAVAC}" -J-XX:TieredStopAtLevel=1 -J-XX:+UseSerialGC
            -encoding UTF-8 --release 17 -Xlint:all -Werror -implicit:none
            -d "${classes}" ${classpath_option} ${sources}
    COMMAND "${GDI_JAR_TOOL}" --create --file "${jar}" -C "${classes}" .
    DEPENDS ${sources} ${jar_depends}
    COMMENT "Building Java archive ${name}.jar"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS "${jar}")
  set_target_properties(${name} PROPERTIES JAR_FILE "${jar}" JAR_SOURCES "${sources}")
endfunction()

# gdi_add_java_test(<name> CLASSES <test classes...> JARS <jar targets...>
#                   [NATIVE <library target>] [PROPERTIES <name=value...>]
#                   [ENVIRONMENT <VAR=value...>] [TIMEOUT <seconds>])
# Registers one CTest test that runs the JUnit console launcher on the real
# virtual machine for the given test classes (one virtual machine for the
# group), with -Xcheck:jni and the preloads above. NATIVE names the library
# the Java classes load (GDI_JNI_LIBRARY). PROPERTIES become system
# properties (-Dname=value) of the virtual machine. A warning of the JNI
# checks fails the test even when every test passed.
function(gdi_add_java_test name)
  cmake_parse_arguments(T "" "NATIVE;TIMEOUT" "CLASSES;JARS;PROPERTIES;ENVIRONMENT" ${ARGN})
  set(classpath "${GDI_JUNIT_CONSOLE}")
  set(depends)
  foreach(entry IN LISTS T_JARS)
    if(TARGET ${entry})
      list(APPEND classpath "$<TARGET_PROPERTY:${entry},JAR_FILE>")
    else()
      list(APPEND classpath "${entry}")
    endif()
  endforeach()
  list(JOIN classpath ":" classpath_text)
  set(selections)
  foreach(class IN LISTS T_CLASSES)
    list(APPEND selections --select-class ${class})
  endforeach()
  set(properties)
  foreach(property IN LISTS T_PROPERTIES)
    list(APPEND properties "-D${property}")
  endforeach()
  add_test(NAME ${name}
    COMMAND "${GDI_JAVA}" -Xcheck:jni -XX:+UseSerialGC -XX:TieredStopAtLevel=1 ${properties}
            -classpath "${classpath_text}" org.junit.platform.console.ConsoleLauncher
            --disable-banner --disable-ansi-colors --fail-if-no-tests --details=tree ${selections}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set(environment "LD_PRELOAD=${GDI_JAVA_PRELOAD}")
  if(T_NATIVE)
    list(APPEND environment "GDI_JNI_LIBRARY=$<TARGET_FILE:${T_NATIVE}>")
  endif()
  if(GDI_SANITIZE)
    # The virtual machine takes its own faults (null checks, safepoints)
    # through SIGSEGV and keeps memory to the end: the sanitizer must leave
    # both alone.
    list(APPEND environment "ASAN_OPTIONS=handle_segv=0:allow_user_segv_handler=1:detect_leaks=0:halt_on_error=1")
  endif()
  list(APPEND environment ${T_ENVIRONMENT})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    LABELS java
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "${environment}"
    FAIL_REGULAR_EXPRESSION "WARNING in native method;FATAL ERROR in native method;WARNING: JNI local refs")
endfunction()
