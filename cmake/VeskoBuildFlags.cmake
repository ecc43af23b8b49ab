# What keeps the build cheap: debug information only where someone reads it, a fast linker,
# and precompiled headers shared by every target of one kind. The figures behind each choice
# are in the README's build section.

option(VESKO_DEBUG_INFO "Compile with debug information (scripts/test turns it off)" ON)
option(VESKO_FAST_LINKER "Link with mold or lld when one is installed" ON)
option(VESKO_PRECOMPILED_HEADERS "Precompile the heavy shared headers" ON)
option(VESKO_UNITY_BUILD "Compile the sources of each target in batches" ON)
set(VESKO_UNITY_BATCH_SIZE 16 CACHE STRING "Sources per unity batch")

# Each translation unit pays a fixed cost (the precompiled header mapped in, the pending
# templates of the standard library, Qt and nlohmann instantiated), a few seconds of CPU; a
# unity batch pays it once for its files. Names at namespace scope must therefore be unique
# in a target, anonymous namespaces and file-static functions included.
if(VESKO_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${VESKO_UNITY_BATCH_SIZE})
  # Once every target has its sources (Qt's deferred finalizers included).
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _vesko_batch_unity_by_folder ${CMAKE_SOURCE_DIR})
endif()

# A batch recompiles whole when one of its files reads an edited header. The files of one
# folder read much the same headers, so a batch holds the files of one folder only: an edit
# of a header that a few folders read then recompiles those folders' batches, not every
# batch that one of their files happens to share.
function(_vesko_batch_unity_by_folder directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    _vesko_group_unity_sources(${target})
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    _vesko_batch_unity_by_folder(${subdirectory})
  endforeach()
endfunction()

function(_vesko_group_unity_sources target)
  get_target_property(unity ${target} UNITY_BUILD)
  get_target_property(type ${target} TYPE)
  if(NOT unity OR type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.(cpp|cc|cxx)$" OR source MATCHES "^\\$<")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} OUTPUT_VARIABLE path)
    get_source_file_property(skip ${path} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
    if(skip)
      continue()
    endif()
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${path}" NORMALIZE generated)
    if(generated)
      # Qt's generated sources keep their order in the target's batches: compiled QML units
      # batched apart from their module's type registrations left the module's QML unloadable.
      set(key generated)
    else()
      cmake_path(GET path PARENT_PATH folder)
      cmake_path(RELATIVE_PATH folder BASE_DIRECTORY ${CMAKE_SOURCE_DIR})
      string(MAKE_C_IDENTIFIER "${folder}" key)
    endif()
    if(NOT DEFINED count_${key})
      set(count_${key} 0)
    endif()
    math(EXPR batch "${count_${key}} / ${VESKO_UNITY_BATCH_SIZE}")
    math(EXPR count_${key} "${count_${key}} + 1")
    set_source_files_properties(${path} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${key}_${batch})
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
endfunction()

if(NOT VESKO_DEBUG_INFO)
  foreach(lang C CXX)
    foreach(config DEBUG RELWITHDEBINFO)
      string(REGEX REPLACE "(^| )-g[^ ]*" "" CMAKE_${lang}_FLAGS_${config} "${CMAKE_${lang}_FLAGS_${config}}")
    endforeach()
  endforeach()
endif()

if(VESKO_FAST_LINKER)
  include(CheckLinkerFlag)
  foreach(linker mold lld)
    check_linker_flag(CXX "-fuse-ld=${linker}" VESKO_HAVE_LINKER_${linker})
    if(VESKO_HAVE_LINKER_${linker})
      add_link_options(-fuse-ld=${linker})
      break()
    endif()
  endforeach()
endif()

# One precompiled header per kind of target (cmake/precompiled/<kind>.h), built once by a host
# target and reused by every target of that kind. Reuse needs the same code model (-fPIC, which
# every library and test object here has) and a subset of the consumer's macros: each host
# links only what all its consumers link.
# Every library here is threaded; -pthread everywhere keeps _REENTRANT, which some of the
# precompiled headers read, the same for every target (pkg-config adds it to some).
add_compile_options(-pthread)
set(VESKO_PCH_core_LIBS Qt6::Core QCoro6::Core nlohmann_json::nlohmann_json Threads::Threads)
set(VESKO_PCH_test_LIBS ${VESKO_PCH_core_LIBS} GTest::gtest)

# The tests' own code (test files, their support, fakes and harness) mostly waits on what it
# tests and computes little, so it compiles without optimisation: most of a test batch's CPU
# goes into optimising and emitting the code of GoogleTest's and Qt's templates. Test areas
# that compute (their own reference maths) ask for -O1 with NO_PRECOMPILED_HEADERS. Every
# user of the test precompiled header must share its level, as GCC refuses a header built
# with another __OPTIMIZE__.
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(VESKO_TEST_CODE_OPTIONS "")
else()
  set(VESKO_TEST_CODE_OPTIONS -O0)
endif()

# vesko_precompile_headers(<target> <kind>)
# Gives <target> the precompiled header of <kind>: core, or test (in a build with tests).
function(vesko_precompile_headers target kind)
  if(NOT kind MATCHES "^(core|test)$")
    message(FATAL_ERROR "no precompiled header of kind ${kind}")
  endif()
  if(kind STREQUAL "test")
    target_compile_options(${target} PRIVATE ${VESKO_TEST_CODE_OPTIONS})
  endif()
  if(NOT TARGET vesko_pch_${kind})
    return()
  endif()
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    # Built as PIE all the same; the last of -fPIE and -fPIC wins, and the headers are -fPIC.
    target_compile_options(${target} PRIVATE -fPIC)
  endif()
  target_precompile_headers(${target} REUSE_FROM vesko_pch_${kind})
  # Each source includes the moc output of its own header, so the moc output is compiled in the
  # unity batches and AUTOMOC's mocs_compilation.cpp is left empty: loading the precompiled
  # header for it alone would cost more than the empty file.
  get_target_property(binary_dir ${target} BINARY_DIR)
  set_source_files_properties(${binary_dir}/${target}_autogen/mocs_compilation.cpp
    TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  # The headers are C++; C sources go without, and so outside the unity batches.
  get_target_property(sources ${target} SOURCES)
  vesko_skip_precompiled_headers_in_c(${target} ${sources})
endfunction()

# vesko_outside_unity_batches(<target> <source>...)
# Compiles each source of <target> alone: Xlib's macros (Status, Bool, None, True) would
# otherwise reach the files after it in its batch.
function(vesko_outside_unity_batches target)
  set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# vesko_skip_precompiled_headers_in_c(<target> <source>...)
function(vesko_skip_precompiled_headers_in_c target)
  set(sources ${ARGN})
  list(FILTER sources INCLUDE REGEX "\\.c$")
  if(sources)
    set_source_files_properties(${sources} TARGET_DIRECTORY ${target}
      PROPERTIES SKIP_PRECOMPILE_HEADERS ON SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
endfunction()

function(_vesko_add_precompiled_header_host kind)
  set(source ${CMAKE_BINARY_DIR}/vesko_pch_host.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Builds the shared precompiled headers.\n")
  add_library(vesko_pch_${kind} OBJECT ${source})
  set_target_properties(vesko_pch_${kind} PROPERTIES POSITION_INDEPENDENT_CODE ON AUTOMOC OFF)
  target_link_libraries(vesko_pch_${kind} PRIVATE ${VESKO_PCH_${kind}_LIBS})
  if(kind STREQUAL "test")
    target_compile_options(vesko_pch_${kind} PRIVATE ${VESKO_TEST_CODE_OPTIONS})
  endif()
  target_precompile_headers(vesko_pch_${kind} PRIVATE
    "$<$<COMPILE_LANGUAGE:CXX>:${CMAKE_CURRENT_FUNCTION_LIST_DIR}/precompiled/${kind}.h>")
endfunction()

if(VESKO_PRECOMPILED_HEADERS)
  _vesko_add_precompiled_header_host(core)
  if(VESKO_BUILD_TESTS)
    _vesko_add_precompiled_header_host(test)
  endif()
endif()
