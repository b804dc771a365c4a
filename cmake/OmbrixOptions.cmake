# Build options shared by every target of the project.
option(OMBRIX_WERROR "Treat compiler warnings as errors" OFF)
option(OMBRIX_BUILD_TESTS "Build the unit and end-to-end tests" ON)
option(OMBRIX_BUILD_BENCH "Build the Google Benchmark programs" ON)
set(OMBRIX_SANITIZE "" CACHE STRING "Sanitizers to build with: empty, 'address,undefined' or 'thread'")

add_compile_options(-Wall -Wextra -Wpedantic -Wno-unused-parameter)
if(OMBRIX_WERROR)
  add_compile_options(-Werror)
endif()

if(OMBRIX_SANITIZE)
  add_compile_options(-fsanitize=${OMBRIX_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${OMBRIX_SANITIZE})
endif()

# Every test and benchmark links gtest/benchmark through these helpers so the flags stay in one place.
# ENVIRONMENT: one variable ("NAME=value") every test of the program runs with, for state that
# must be set before the program's static initialisers run. (gtest_discover_tests splits a list
# value of a property into separate arguments, so more than one cannot pass through it.)
function(ombrix_add_test name)
  cmake_parse_arguments(T "" "ENVIRONMENT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(T_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "ombrix_add_test(${name}): unexpected arguments ${T_UNPARSED_ARGUMENTS}")
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(properties)
  if(T_LABELS)
    list(APPEND properties LABELS "${T_LABELS}")
  endif()
  if(T_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()

function(ombrix_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
