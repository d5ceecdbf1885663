# One object library per subsystem folder under src/, all linked into the shared library kysdk.
# A folder's sources are globbed (recursively), so adding a class needs no edit here.
# ky_add_subsystem(<target> <folder> [LIBS <outside libraries the folder itself uses>...]): a folder
# compiles only against the outside libraries it names (plus ky_base), so a header of another
# library fails to build there.
set(KY_SUBSYSTEM_TARGETS "" CACHE INTERNAL "")

# The public headers include each other as a host does, <kysdk/api/...>, so that one -I finds them
# once installed (include/kysdk/api/). In the build tree that folder is a link to src/api/.
set(KY_PUBLIC_INCLUDE_DIR ${CMAKE_BINARY_DIR}/include)
file(MAKE_DIRECTORY ${KY_PUBLIC_INCLUDE_DIR}/kysdk)
file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/api ${KY_PUBLIC_INCLUDE_DIR}/kysdk/api SYMBOLIC)

function(ky_add_subsystem name folder)
  cmake_parse_arguments(PARSE_ARGV 2 _arg "" "" "LIBS")
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/src/${folder}/*.c)
  if(NOT _srcs)
    return()
  endif()
  add_library(${name} OBJECT ${_srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${KY_PUBLIC_INCLUDE_DIR})
  target_include_directories(${name} SYSTEM PUBLIC ${KY_RAPIDJSON_INCLUDE})
  target_compile_definitions(${name} PUBLIC ${KY_COMMON_DEFINITIONS})
  target_compile_options(${name} PUBLIC ${KY_RAPIDJSON_OPTIONS})
  target_link_libraries(${name} PRIVATE ky_base ${_arg_LIBS})
  set(KY_SUBSYSTEM_TARGETS ${KY_SUBSYSTEM_TARGETS} ${name} CACHE INTERNAL "")
endfunction()

# What the test programs (suites, the test support library, fuzz replays) compile with. Their own
# code mostly calls into the library, which keeps the build's optimisation and debug information;
# in an optimised build they take -O1 and line tables only (the crash report still names a test's
# lines): a test file compiles in 60 % of the time. Debug builds are left as they are.
# gcc 12 at -O1 sees a string built by concatenation inside a braced list as written out of its
# bounds (its known false positives of -Warray-bounds and -Wstringop-overflow in the inlined
# std::string code); the
# library's -O2 build keeps the warning.
function(ky_test_program_options name)
  set(_optimised $<AND:$<CONFIG:RelWithDebInfo>,$<COMPILE_LANGUAGE:CXX>>)
  target_compile_options(${name} PRIVATE $<${_optimised}:-O1 -g1>
                         $<$<AND:${_optimised},$<CXX_COMPILER_ID:GNU>>:-Wno-array-bounds -Wno-stringop-overflow>)
endfunction()

# Test suites: one executable per subsystem folder under tests/, linked against the SDK and the
# headless GL fixture in tests/support. GoogleTest's headers, which every test file parses (about
# half of a small test file's compile time), are precompiled once a suite.
function(ky_add_test_suite name folder)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp)
  if(NOT _srcs)
    return()
  endif()
  add_executable(${name} ${_srcs})
  target_link_libraries(${name} PRIVATE kysdk_internal ky_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  ky_test_program_options(${name})
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h> <gmock/gmock.h> <algorithm> <cmath> <cstdint>
                            <filesystem> <functional> <map> <memory> <string> <vector>)
  target_compile_definitions(${name} PRIVATE
    KY_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
    KY_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KY_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # Sanitizer options and leak suppressions are compiled into the test support library.
  # A test that hangs fails after two minutes instead of holding the whole run. Listing the tests
  # (at test time) starts the program: a loaded machine or a sanitizer build takes longer than the
  # default five seconds for that, which would fail the whole run before any test ran.
  # A sanitizer build's tests get its runtime options (KY_TEST_ENVIRONMENT, set at the top).
  set(_properties TIMEOUT 120)
  if(KY_TEST_ENVIRONMENT)
    list(APPEND _properties ENVIRONMENT "${KY_TEST_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES ${_properties})
endfunction()
