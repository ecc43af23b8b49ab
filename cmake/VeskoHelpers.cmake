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

# vesko_add_library(<target> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A static core library of one area; its folder is its include root.
function(vesko_add_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
endfunction()

# vesko_add_test(<name> LABEL <area> SOURCES ... [LIBS ...] [DESKTOP] [GUI] [TIMEOUT s] [COST light|heavy])
# One GoogleTest executable, one CTest entry labelled after its area folder.
# DESKTOP marks tests that need the test desktop (X display, PulseAudio, session bus, AT-SPI);
# they run one at a time. GUI makes the test main create a QApplication instead of a
# QCoreApplication.
function(vesko_add_test name)
  cmake_parse_arguments(ARG "DESKTOP;GUI" "LABEL;TIMEOUT;COST" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} vesko_test_support GTest::gtest GTest::gmock)
  add_test(NAME ${name} COMMAND ${name})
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
  if(ARG_DESKTOP)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK desktop)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=$<IF:$<BOOL:${ARG_DESKTOP}>,xcb,offscreen>;VESKO_TEST_GUI=$<IF:$<BOOL:${ARG_GUI}>,1,0>;VESKO_SOURCE_DIR=${PROJECT_SOURCE_DIR};VESKO_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()

# vesko_add_benchmark(<name> SOURCES ... [LIBS ...] [GOOGLE])
# A benchmark program under bench/. GOOGLE links Google Benchmark and its main; otherwise the
# program times itself and prints its figures. scripts/bench runs them all.
function(vesko_add_benchmark name)
  cmake_parse_arguments(ARG "GOOGLE" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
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
  set_property(TARGET ${name} PROPERTY COMPILE_OPTIONS -Wall -Wextra -fsanitize=thread -fno-omit-frame-pointer -O1 -g)
  set_property(TARGET ${name} PROPERTY LINK_OPTIONS -fsanitize=thread)
endfunction()
