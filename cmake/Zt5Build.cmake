# Compiler flags shared by every target.

# Kernels specify float results to the bit: no contraction into fused multiply-add, no fast math.
add_compile_options(-ffp-contract=off -fno-fast-math)
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
                    -Wimplicit-fallthrough)
option(ZT5_WERROR "Treat warnings as errors" ON)
if(ZT5_WERROR)
  add_compile_options(-Werror)
endif()

set(ZT5_SANITIZE_ASAN -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
set(ZT5_SANITIZE_TSAN -fsanitize=thread -fno-omit-frame-pointer)

# The sanitizer builds carry line tables only (-g1): their reports name the file and line of every
# frame, and full debug information made them compile a quarter slower.
set(CMAKE_CXX_FLAGS_ASAN "-O1 -g1 ${ZT5_SANITIZE_ASAN}")
string(REPLACE ";" " " CMAKE_CXX_FLAGS_ASAN "${CMAKE_CXX_FLAGS_ASAN}")
set(CMAKE_EXE_LINKER_FLAGS_ASAN "${CMAKE_CXX_FLAGS_ASAN}")
set(CMAKE_SHARED_LINKER_FLAGS_ASAN "${CMAKE_CXX_FLAGS_ASAN}")
set(CMAKE_MODULE_LINKER_FLAGS_ASAN "${CMAKE_CXX_FLAGS_ASAN}")

# Fuzz: clang only (libFuzzer). Libraries get coverage instrumentation; only the harnesses link
# the fuzzing engine (tests/fuzz).
set(ZT5_SANITIZE_FUZZ -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
set(CMAKE_CXX_FLAGS_FUZZ "-O1 -g1 ${ZT5_SANITIZE_FUZZ}")
string(REPLACE ";" " " CMAKE_CXX_FLAGS_FUZZ "${CMAKE_CXX_FLAGS_FUZZ}")
set(CMAKE_EXE_LINKER_FLAGS_FUZZ "${CMAKE_CXX_FLAGS_FUZZ}")
set(CMAKE_SHARED_LINKER_FLAGS_FUZZ "${CMAKE_CXX_FLAGS_FUZZ}")
set(CMAKE_MODULE_LINKER_FLAGS_FUZZ "${CMAKE_CXX_FLAGS_FUZZ}")

set(CMAKE_CXX_FLAGS_TSAN "-O1 -g1 ${ZT5_SANITIZE_TSAN}")
string(REPLACE ";" " " CMAKE_CXX_FLAGS_TSAN "${CMAKE_CXX_FLAGS_TSAN}")
set(CMAKE_EXE_LINKER_FLAGS_TSAN "${CMAKE_CXX_FLAGS_TSAN}")
set(CMAKE_SHARED_LINKER_FLAGS_TSAN "${CMAKE_CXX_FLAGS_TSAN}")
set(CMAKE_MODULE_LINKER_FLAGS_TSAN "${CMAKE_CXX_FLAGS_TSAN}")

# Libraries compile in unity sources of up to eight files: most of a small source's compile time
# is parsing the headers it shares with its neighbours. (The image kernels of the native Release
# build are the exception, see img_pipe/CMakeLists.txt.) File-local names must therefore differ
# between the sources of a library.
set(CMAKE_UNITY_BUILD ON)
set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)

# Test programs compile without optimisation (-O1 in the Arm64 build, whose tests run emulated)
# while the code under test keeps its own, and each compiles its sources as one (a unity build):
# parsing the test framework's and the libraries' headers once per program rather than once per
# source halves the time of compiling the tests, most of the build's time.
function(zt5_test_compile_options target)
  if(CMAKE_CROSSCOMPILING)
    target_compile_options(${target} PRIVATE -O1)
  else()
    target_compile_options(${target} PRIVATE -O0)
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE 0)
endfunction()

# One precompiled header of the test framework, shared by every test program of the native
# builds. (The Arm64 build compiles without it: at the -O1 of its tests, GCC 12 reports false
# array bounds in optimised string code of the tests with it.)
function(zt5_add_test_pch)
  if(NOT CMAKE_BUILD_TYPE MATCHES "^(Release|Asan|Tsan)$" OR CMAKE_CROSSCOMPILING)
    return()
  endif()
  set(ZT5_TEST_PCH ON PARENT_SCOPE)
  file(WRITE ${CMAKE_BINARY_DIR}/zt5_test_pch.cpp "")
  add_library(zt5_test_pch OBJECT ${CMAKE_BINARY_DIR}/zt5_test_pch.cpp)
  target_link_libraries(zt5_test_pch PRIVATE GTest::gtest GTest::gmock)
  # Compiled as the test executables are (-fPIE), or the header could not be shared with them.
  set_target_properties(zt5_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(zt5_test_pch PRIVATE -fPIE)
  zt5_test_compile_options(zt5_test_pch)
  target_precompile_headers(zt5_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
endfunction()

# zt5_add_test(<name> SOURCES ... LIBS ... [INCLUDES ...] [DEFINITIONS ...] [DEPENDS ...] [LABELS ...]
#              [COST <seconds>])
# One GoogleTest executable, registered with CTest case by case or as a whole (see below).
# COST: about the seconds the whole program takes in the sanitizer builds, for the few longest; a
# fresh build has no timings of earlier runs, and CTest starts the costliest tests first.
# Label "tsan" marks tests that also run in the ThreadSanitizer build, label "arm64" those that
# run in the Arm64 build (under qemu-user: the image pipeline and one recording), label "once"
# those that only the optimised builds carry (long runs of code the sanitizers see in the others).
function(zt5_add_test name)
  cmake_parse_arguments(T "" "COST" "SOURCES;LIBS;INCLUDES;DEFINITIONS;DEPENDS;LABELS" ${ARGN})
  # The ThreadSanitizer build carries only the tests that exercise threads, the Fuzz build none.
  if((CMAKE_BUILD_TYPE STREQUAL "Tsan" AND NOT "tsan" IN_LIST T_LABELS) OR CMAKE_BUILD_TYPE STREQUAL "Fuzz")
    return()
  endif()
  if(CMAKE_BUILD_TYPE MATCHES "^(Asan|Tsan)$" AND "once" IN_LIST T_LABELS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${T_INCLUDES})
  target_compile_definitions(${name} PRIVATE ${T_DEFINITIONS})
  if(T_DEPENDS)
    add_dependencies(${name} ${T_DEPENDS})
  endif()
  zt5_test_compile_options(${name})
  if(ZT5_TEST_PCH)
    target_precompile_headers(${name} REUSE_FROM zt5_test_pch)
  endif()
  set_property(GLOBAL APPEND PROPERTY ZT5_TEST_TARGETS ${name})
  if("arm64" IN_LIST T_LABELS)
    set_property(GLOBAL APPEND PROPERTY ZT5_ARM64_TEST_TARGETS ${name})
  endif()
  # The optimised native build registers each case with CTest. The sanitizer and cross builds
  # register each program once: starting a sanitized or emulated process costs about half a
  # second, more than most cases take, and made up most of their test time.
  if(CMAKE_BUILD_TYPE MATCHES "^(Asan|Tsan)$" OR CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
    if(T_COST)
      set_tests_properties(${name} PROPERTIES COST ${T_COST})
    endif()
  else()
    include(GoogleTest)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
