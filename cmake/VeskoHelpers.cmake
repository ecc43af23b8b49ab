# Helpers shared by every area's CMakeLists.

# vesko_add_areas([PREFIX <folder>/] <area>...)
# Adds the folder of each named area; a named area without a CMakeLists.txt stops the
# configuration, so a list never names a folder that is not there.
function(vesko_add_areas)
  cmake_parse_arguments(ARG "" "PREFIX" "" ${ARGN})
  foreach(area IN LISTS ARG_UNPARSED_ARGUMENTS)
    set(dir ${ARG_PREFIX}${area})
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      message(FATAL_ERROR "The area \"${area}\" is listed, but ${CMAKE_CURRENT_SOURCE_DIR}/${dir} has no CMakeLists.txt")
    endif()
    add_subdirectory(${dir})
  endforeach()
endfunction()

# Turns AUTOMOC on for <target> when one of <sources> (or a header named after one) declares a
# meta-object: an AUTOMOC target without one still compiles an empty mocs_compilation.cpp,
# with the precompiled header, and runs an autogen step.
function(_vesko_automoc_if_needed target)
  foreach(path IN LISTS ARGN)
    get_filename_component(path ${path} ABSOLUTE)
    get_filename_component(base ${path} NAME_WE)
    get_filename_component(dir ${path} DIRECTORY)
    foreach(file ${path} ${dir}/${base}.h)
      if(EXISTS ${file})
        file(STRINGS ${file} meta REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE")
        if(meta)
          set_target_properties(${target} PROPERTIES AUTOMOC ON)
          return()
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()

# vesko_add_library(<target> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...] [NO_PRECOMPILED_HEADERS])
# A static core library of one area; its folder is its include root. It compiles with the
# shared precompiled headers of Qt Core, QCoro and nlohmann (cmake/VeskoBuildFlags.cmake);
# NO_PRECOMPILED_HEADERS for code that includes little of them, where loading them costs more
# than it saves.
function(vesko_add_library target)
  cmake_parse_arguments(ARG "NO_PRECOMPILED_HEADERS" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  if(NOT ARG_NO_PRECOMPILED_HEADERS)
    vesko_precompile_headers(${target} core)
  endif()
endfunction()

# vesko_add_test(<name> LABEL <area> SOURCES ... [LIBS ...] [DESKTOP] [GUI] [TIMEOUT s]
#                [COST light|heavy] [ENVIRONMENT VAR=value ...] [NO_PRECOMPILED_HEADERS])
# vesko_add_test(<name> LABEL <area> RUNS <other entry> [DESKTOP] [GUI] [TIMEOUT s] ...)
# One CTest entry labelled after its area folder. Every area has one GoogleTest program,
# tests/<area>_tests, that links each library once; an entry runs the tests of its SOURCES in
# a process of its own (so its application object, environment and global state are its
# own), and entries run in parallel. The sources of all entries of an area compile together,
# in unity batches, in the object library <area>_tests_objects with the tests' precompiled
# headers (<area>_tests_plain_objects with NO_PRECOMPILED_HEADERS, as for libraries). <name>
# is an interface library that carries what the entry's files need:
# target_compile_definitions, target_include_directories and target_link_libraries with
# INTERFACE, and add_dependencies, reach the area's objects. RUNS runs another entry's tests
# once more with other settings. Names at namespace scope (helpers in anonymous namespaces
# too) must be unique in the area: its files link together and share unity batches.
# DESKTOP marks tests that need the test desktop (X display, PulseAudio, session bus, AT-SPI);
# each runs in a desktop of its own (scripts/test-desktop --own), so they run side by side and
# no key, window or sound of one reaches another. GUI makes the test main create a QApplication instead of a
# QCoreApplication. No test's application fetches a model from the real hub: VeskoModelHubURL
# points at a loopback port that refuses (a test that serves models sets its own).
# CTest's processors are counted in halves of a core (scripts/test runs twice as many slots as
# the machine has cores): a desktop test, mostly waiting on its application and its desktop,
# takes one slot, any other test a whole core (VESKO_TEST_CORE slots). So on two cores four
# desktop tests, or two busy programs, or one of those beside two desktops run at a time. The
# order they start in is vesko_test_seconds'.
set(VESKO_TEST_CORE 2)
function(vesko_add_test name)
  cmake_parse_arguments(ARG "DESKTOP;GUI;NO_PRECOMPILED_HEADERS" "LABEL;TIMEOUT;COST;RUNS" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
  set(program ${ARG_LABEL}_tests)
  if(NOT TARGET ${program})
    # Its main is vesko_test_main's; its objects are its entries'.
    add_executable(${program})
    target_link_libraries(${program} PRIVATE vesko_test_main GTest::gtest GTest::gmock)
    set_target_properties(${program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests
      AUTOMOC OFF)
  endif()
  if(ARG_RUNS)
    get_target_property(files ${ARG_RUNS} VESKO_TEST_FILES)
  else()
    if(ARG_NO_PRECOMPILED_HEADERS)
      set(objects ${program}_plain_objects)
    else()
      set(objects ${program}_objects)
    endif()
    if(NOT TARGET ${objects})
      add_library(${objects} OBJECT)
      target_link_libraries(${objects} PRIVATE vesko_test_support GTest::gtest GTest::gmock)
      set_target_properties(${objects} PROPERTIES AUTOMOC OFF)
      if(NOT ARG_NO_PRECOMPILED_HEADERS)
        vesko_precompile_headers(${objects} test)
      endif()
      # The tests' own code at -O0 (vesko_precompile_headers gives it VESKO_TEST_CODE_OPTIONS),
      # those that compute at -O1; the libraries they test keep the build type's flags.
      if(ARG_NO_PRECOMPILED_HEADERS AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
        target_compile_options(${objects} PRIVATE -O1)
      endif()
      target_link_libraries(${program} PRIVATE ${objects})
    endif()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
    target_link_libraries(${objects} PRIVATE ${name})
    set(files)
    set(absolute)
    foreach(source IN LISTS ARG_SOURCES)
      get_filename_component(path ${source} ABSOLUTE)
      list(APPEND absolute ${path})
      if(path MATCHES "\\.(cpp|c)$")
        file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${path})
        list(APPEND files ${relative})
      endif()
    endforeach()
    _vesko_automoc_if_needed(${objects} ${absolute})
    # A header listed by several entries is one source of the area's objects.
    target_sources(${objects} PRIVATE ${absolute})
    vesko_skip_precompiled_headers_in_c(${objects} ${absolute})
    set_target_properties(${name} PROPERTIES VESKO_TEST_FILES "${files}")
  endif()
  list(JOIN files "," joined)
  if(ARG_DESKTOP)
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/test-desktop --own
      $<TARGET_FILE:${program}> --vesko-files=${joined})
  else()
    add_test(NAME ${name} COMMAND ${program} --vesko-files=${joined})
  endif()
  set(labels ${ARG_LABEL})
  if(ARG_DESKTOP)
    list(APPEND labels desktop)
  endif()
  if(ARG_COST)
    list(APPEND labels ${ARG_COST})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  if(VESKO_SANITIZE)
    # Under AddressSanitizer a program runs several times slower than its limit was set for.
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 3")
  endif()
  if(ARG_DESKTOP)
    set(processors 1)
  else()
    set(processors ${VESKO_TEST_CORE})
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT ${ARG_TIMEOUT} PROCESSORS ${processors}
    ENVIRONMENT "QT_QPA_PLATFORM=$<IF:$<BOOL:${ARG_DESKTOP}>,xcb,offscreen>;VESKO_TEST_GUI=$<IF:$<BOOL:${ARG_GUI}>,1,0>;VESKO_SOURCE_DIR=${PROJECT_SOURCE_DIR};VESKO_BINARY_DIR=${PROJECT_BINARY_DIR};VeskoModelHubURL=http://127.0.0.1:1;${ARG_ENVIRONMENT}")
endfunction()

# vesko_test_seconds(<test> <seconds> [<test> <seconds>...])
# What each test of the folder takes on two busy cores, called once their properties are set.
# CTest starts the costliest test first, and until a build folder has timed its tests itself
# (a fresh checkout, CI) these are their costs: the longest start first and the short ones fill
# the slots at the end. Two kinds go before all of them. A test that wants every slot
# (RUN_SERIAL, or PROCESSORS of all the slots two cores have) waits for all of them at once,
# which comes only when nothing else is left, and then runs alone at the end; first, it runs
# alone at the start. Tests that share a RESOURCE_LOCK run one after another: that chain starts
# next, so that it is not the last to end. Tests of 20 s or more are listed.
function(vesko_test_seconds)
  math(EXPR all_slots "2 * ${VESKO_TEST_CORE}")
  while(ARGN)
    list(POP_FRONT ARGN test seconds)
    if(NOT TEST ${test})
      message(FATAL_ERROR "vesko_test_seconds: no test \"${test}\" here")
    endif()
    get_test_property(${test} RUN_SERIAL serial)
    get_test_property(${test} PROCESSORS processors)
    get_test_property(${test} RESOURCE_LOCK lock)
    set(cost ${seconds})
    if(serial OR processors GREATER_EQUAL all_slots)
      math(EXPR cost "100000 + ${seconds}")
    elseif(lock)
      math(EXPR cost "10000 + ${seconds}")
    endif()
    set_tests_properties(${test} PROPERTIES COST ${cost})
  endwhile()
endfunction()

# vesko_add_benchmark(<name> SOURCES ... [LIBS ...] [GOOGLE] [NO_PRECOMPILED_HEADERS])
# A benchmark program under bench/. GOOGLE links Google Benchmark and its main; otherwise the
# program times itself and prints its figures. scripts/bench runs them all.
function(vesko_add_benchmark name)
  cmake_parse_arguments(ARG "GOOGLE;NO_PRECOMPILED_HEADERS" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  _vesko_automoc_if_needed(${name} ${ARG_SOURCES})
  if(NOT ARG_NO_PRECOMPILED_HEADERS)
    vesko_precompile_headers(${name} core)
  endif()
  if(ARG_GOOGLE)
    target_link_libraries(${name} PRIVATE benchmark::benchmark benchmark::benchmark_main)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()

# vesko_add_tsan_program(<name> SOURCES ... [INCLUDES ...] [LIBS ...])
# A program built under ThreadSanitizer on its own flags: the options every other target
# inherits (AddressSanitizer and UBSan with VESKO_SANITIZE, the fuzzer's coverage with
# VESKO_FUZZ) are replaced, since no compiler combines thread with address sanitizing.
# Plain C or C++ with no library of the tree: those are built with the inherited options.
function(vesko_add_tsan_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;INCLUDES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${ARG_INCLUDES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_property(TARGET ${name} PROPERTY COMPILE_OPTIONS -Wall -Wextra -fsanitize=thread -fno-omit-frame-pointer -O1 -g
    $<$<BOOL:${VESKO_WARNINGS_AS_ERRORS}>:-Werror>)
  set_property(TARGET ${name} PROPERTY LINK_OPTIONS -fsanitize=thread)
endfunction()
