# tabrix_library(<name> SOURCES ... [DEPS ...] [INCLUDES ...])
#   A static library whose folder is its public include root.
#   With TABRIX_WERROR a warning in a product library (any folder but tools/ and bench/) is an error.
function(tabrix_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;INCLUDES" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${A_INCLUDES})
  target_link_libraries(${name} PUBLIC ${A_DEPS} Boost::headers Threads::Threads)
  tabrix_product_warnings(${name})
endfunction()

# tabrix_product_warnings(<target>)
#   Warnings as errors for a target of the product's code when TABRIX_WERROR is on.
function(tabrix_product_warnings target)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(TABRIX_WERROR AND NOT folder MATCHES "^(tools|bench)(/|$)")
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# tabrix_test_folder(<prefix> LABEL <component> [DEPS ...] [HELPERS ...])
#   One GoogleTest program <prefix>_tests of every tests/test_*.cpp of the current folder
#   (plus the helper sources named in HELPERS); CTest sees each test by its own name, labelled
#   with the component. One program a component keeps links few: each test program carries
#   every layer below it. Returns nothing; the target is <prefix>_tests.
#   Test sources are compiled with TABRIX_TEST_CXX_FLAGS after the build type's flags (the
#   test script gives -O0: test bodies compile several times faster, and the layers they
#   call keep the build type's optimisation). With TABRIX_TEST_PCH each program precompiles
#   GoogleTest, the standard headers and the component's heavy headers named in PCH.
function(tabrix_test_folder prefix)
  if(NOT TABRIX_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "LABEL" "DEPS;HELPERS;PCH" ${ARGN})
  if(NOT A_LABEL)
    message(FATAL_ERROR "tabrix_test_folder(${prefix}): LABEL is required")
  endif()
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_*.cpp)
  if(NOT test_sources)
    return()
  endif()
  set(name ${prefix}_tests)
  add_executable(${name} ${test_sources} ${A_HELPERS})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(TABRIX_TEST_CXX_FLAGS)
    separate_arguments(test_flags UNIX_COMMAND "${TABRIX_TEST_CXX_FLAGS}")
    target_compile_options(${name} PRIVATE ${test_flags})
  endif()
  if(TABRIX_TEST_PCH)
    target_precompile_headers(${name} PRIVATE
      <gtest/gtest.h> <gmock/gmock.h> <algorithm> <cmath> <cstdint> <cstring> <functional>
      <map> <memory> <set> <string> <vector> ${A_PCH})
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS ${A_LABEL}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120)
endfunction()

# Fuzzing frame. Every parser of outside input has a libFuzzer target, registered with its
# seed corpus so that tools/fuzz.sh finds and runs it without being edited:
#
# tabrix_fuzzer(<component>_fuzz_<stem> SOURCES ... DEPS ... INSTRUMENT <lib> ...
#               CORPUS <dir> [DICT <file>] [RUNS <n>])
#   INSTRUMENT  libraries whose code the target exercises; they are compiled with coverage
#               instrumentation in fuzz builds (a target without it fuzzes blind and fails
#               to configure, in every build). The libraries may be defined in any folder,
#               before or after the call.
#   CORPUS      folder of checked-in seeds (fuzz/corpus/<name>), required.
#   DICT        libFuzzer dictionary of the format's keywords and signatures.
#   RUNS        executions of the reproducible short run (default 8000; about 20 s at most).
# The fuzzers are built only with TABRIX_FUZZ=ON under clang; the target `fuzzers` builds
# them all, and <build>/fuzzers.tsv lists name, binary, corpus, dictionary and runs.
# With the tests, every target also gets <name>_replay, a test labelled with the first word
# of its name (the component) that feeds the seeds and the regression cases (files in
# tests/data/fuzz/<stem>/, inputs a fuzz run found, kept once the fault is mended) through
# the target once, under any compiler.
#
# tabrix_fuzz_seeder(<name> SOURCES ... DEPS ... CORPUS <dir>)
#   A program of the project's own writers that writes the binary seeds of a corpus into the
#   folder given as its argument (built with TABRIX_FUZZ=ON, listed in <build>/seeders.tsv,
#   run by tools/fuzz-seeds.sh).

# Absolute path of a fuzz file argument, which must exist.
function(_tabrix_fuzz_path out fn name what path)
  if(NOT path)
    message(FATAL_ERROR "${fn}(${name}): ${what} is required")
  endif()
  get_filename_component(abs "${path}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT EXISTS "${abs}")
    message(FATAL_ERROR "${fn}(${name}): ${what} ${path} does not exist")
  endif()
  set(${out} "${abs}" PARENT_SCOPE)
endfunction()

function(tabrix_fuzzer name)
  cmake_parse_arguments(A "" "CORPUS;DICT;RUNS" "SOURCES;DEPS;INSTRUMENT" ${ARGN})
  if(A_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tabrix_fuzzer(${name}): unknown arguments ${A_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT A_INSTRUMENT)
    message(FATAL_ERROR "tabrix_fuzzer(${name}): INSTRUMENT <libraries it exercises> is "
                        "required; without coverage of them the fuzzer runs blind")
  endif()
  _tabrix_fuzz_path(corpus tabrix_fuzzer ${name} CORPUS "${A_CORPUS}")
  set(dict "-")
  if(A_DICT)
    _tabrix_fuzz_path(dict tabrix_fuzzer ${name} DICT "${A_DICT}")
  endif()
  if(NOT A_RUNS)
    set(A_RUNS 8000)
  elseif(NOT A_RUNS MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "tabrix_fuzzer(${name}): RUNS must be a positive number")
  endif()
  if(NOT name MATCHES "^([A-Za-z0-9]+)_(.*_)?fuzz_[A-Za-z0-9_]+$")
    message(FATAL_ERROR "tabrix_fuzzer(${name}): name it <component>_fuzz_<stem>")
  endif()
  set(label ${CMAKE_MATCH_1})
  string(REGEX REPLACE "^.*_fuzz_" "" stem ${name})
  set(regressions ${CMAKE_CURRENT_SOURCE_DIR}/tests/data/fuzz/${stem})
  if(TABRIX_TESTS)
    add_executable(${name}_replay ${A_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/fuzz_replay.cpp)
    target_link_libraries(${name}_replay PRIVATE ${A_DEPS})
    set(inputs ${corpus})
    if(IS_DIRECTORY ${regressions})
      list(APPEND inputs ${regressions})
    endif()
    add_test(NAME ${name}_replay COMMAND ${name}_replay ${inputs})
    set_tests_properties(${name}_replay PROPERTIES LABELS ${label} TIMEOUT 120)
  endif()
  if(NOT (TABRIX_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  if(NOT TARGET fuzzers)
    add_custom_target(fuzzers)
  endif()
  add_dependencies(fuzzers ${name})
  set_property(GLOBAL APPEND PROPERTY TABRIX_FUZZ_INSTRUMENT ${A_INSTRUMENT})
  set_property(GLOBAL APPEND_STRING PROPERTY TABRIX_FUZZ_TARGETS
               "${name}\t$<TARGET_FILE:${name}>\t${corpus}\t${dict}\t${A_RUNS}\n")
  _tabrix_fuzz_defer()
endfunction()

function(tabrix_fuzz_seeder name)
  cmake_parse_arguments(A "" "CORPUS" "SOURCES;DEPS" ${ARGN})
  _tabrix_fuzz_path(corpus tabrix_fuzz_seeder ${name} CORPUS "${A_CORPUS}")
  if(NOT TABRIX_FUZZ)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  if(NOT TARGET fuzz_seeders)
    add_custom_target(fuzz_seeders)
  endif()
  add_dependencies(fuzz_seeders ${name})
  set_property(GLOBAL APPEND_STRING PROPERTY TABRIX_FUZZ_SEEDERS
               "${name}\t$<TARGET_FILE:${name}>\t${corpus}\n")
  _tabrix_fuzz_defer()
endfunction()

# Instrumentation and the lists wait for the end of the top-level folder, when every
# library of the project exists wherever it was defined.
macro(_tabrix_fuzz_defer)
  get_property(deferred GLOBAL PROPERTY TABRIX_FUZZ_DEFERRED)
  if(NOT deferred)
    set_property(GLOBAL PROPERTY TABRIX_FUZZ_DEFERRED TRUE)
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _tabrix_fuzz_finish)
  endif()
endmacro()

function(_tabrix_fuzz_finish)
  get_property(libs GLOBAL PROPERTY TABRIX_FUZZ_INSTRUMENT)
  list(REMOVE_DUPLICATES libs)
  foreach(lib IN LISTS libs)
    if(NOT TARGET ${lib})
      message(FATAL_ERROR "tabrix_fuzzer: INSTRUMENT names ${lib}, which is no target")
    endif()
    get_target_property(type ${lib} TYPE)
    get_target_property(imported ${lib} IMPORTED)
    if(imported OR NOT type MATCHES "^(STATIC|SHARED|OBJECT|MODULE)_LIBRARY$")
      message(FATAL_ERROR "tabrix_fuzzer: INSTRUMENT names ${lib}, which is not a library "
                          "built here")
    endif()
    target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link)
  endforeach()
  get_property(targets GLOBAL PROPERTY TABRIX_FUZZ_TARGETS)
  get_property(seeders GLOBAL PROPERTY TABRIX_FUZZ_SEEDERS)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzzers.tsv CONTENT "${targets}")
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/seeders.tsv CONTENT "${seeders}")
endfunction()
