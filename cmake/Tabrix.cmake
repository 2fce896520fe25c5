# tabrix_library(<name> SOURCES ... [DEPS ...] [INCLUDES ...])
#   A static library whose folder is its public include root.
function(tabrix_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;INCLUDES" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${A_INCLUDES})
  target_link_libraries(${name} PUBLIC ${A_DEPS} Boost::headers Threads::Threads)
endfunction()

# tabrix_test(<name> LABEL <component> SOURCES ... [DEPS ...])
#   A GoogleTest executable registered with CTest, each case labelled with its component.
function(tabrix_test name)
  if(NOT TABRIX_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "LABEL" "SOURCES;DEPS" ${ARGN})
  if(NOT A_LABEL)
    message(FATAL_ERROR "tabrix_test(${name}): LABEL is required")
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS ${A_LABEL}
    DISCOVERY_TIMEOUT 120)
endfunction()

# tabrix_test_folder(<prefix> LABEL <component> [DEPS ...])
#   One test executable <prefix>_<stem> per tests/test_<stem>.cpp of the current folder,
#   plus any tests/<stem>_*.cc helpers named in HELPERS.
function(tabrix_test_folder prefix)
  cmake_parse_arguments(A "" "LABEL" "DEPS;HELPERS" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/test_*.cpp)
  foreach(src IN LISTS test_sources)
    get_filename_component(stem ${src} NAME_WE)
    string(REGEX REPLACE "^test_" "" stem ${stem})
    tabrix_test(${prefix}_${stem} LABEL ${A_LABEL} SOURCES ${src} ${A_HELPERS} DEPS ${A_DEPS})
  endforeach()
endfunction()

# tabrix_fuzzer(<name> SOURCES ... DEPS ... [INSTRUMENT <lib> ...])
#   A libFuzzer executable, built only with TABRIX_FUZZ=ON under clang. INSTRUMENT lists
#   libraries compiled with coverage instrumentation.
function(tabrix_fuzzer name)
  if(NOT (TABRIX_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;INSTRUMENT" ${ARGN})
  foreach(lib IN LISTS A_INSTRUMENT)
    target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link)
  endforeach()
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${A_DEPS})
endfunction()
