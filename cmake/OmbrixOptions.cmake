# Build options shared by every target of the project.
option(OMBRIX_WERROR "Treat compiler warnings as errors" OFF)
option(OMBRIX_BUILD_TESTS "Build the unit and end-to-end tests" ON)
option(OMBRIX_BUILD_BENCH "Build the Google Benchmark programs" ON)
set(OMBRIX_SANITIZE "" CACHE STRING "Sanitizers to build with: empty, 'address,undefined' or 'thread'")
# Debian's libgtest-dev is built for the native target only; a 32-bit build compiles googletest itself.
option(OMBRIX_GTEST_FROM_SOURCE "Build googletest from OMBRIX_GTEST_SOURCE_DIR instead of finding it" ${OMBRIX_M32})
set(OMBRIX_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "googletest's sources (Debian package googletest)")

add_compile_options(-Wall -Wextra -Wpedantic -Wno-unused-parameter)
if(OMBRIX_WERROR)
  add_compile_options(-Werror)
endif()

if(OMBRIX_SANITIZE)
  add_compile_options(-fsanitize=${OMBRIX_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${OMBRIX_SANITIZE})
endif()

# GTest::gtest, GTest::gmock and GTest::gtest_main built in the build tree, as find_package(GTest) gives them.
function(ombrix_gtest_from_source)
  if(NOT EXISTS ${OMBRIX_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "googletest's sources are not in ${OMBRIX_GTEST_SOURCE_DIR} (Debian package googletest)")
  endif()
  set(INSTALL_GTEST OFF)
  # googletest's code is not ours: its warnings are not our errors. Subdirectories take the
  # directory's options as they are added, so drop the warning flags for that moment only.
  get_property(options DIRECTORY PROPERTY COMPILE_OPTIONS)
  set(gtest_options ${options})
  list(FILTER gtest_options EXCLUDE REGEX "^-W")
  set_property(DIRECTORY PROPERTY COMPILE_OPTIONS ${gtest_options} -w)
  add_subdirectory(${OMBRIX_GTEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set_property(DIRECTORY PROPERTY COMPILE_OPTIONS ${options})
endfunction()

# Every test and benchmark links gtest/benchmark through these helpers so the flags stay in one place.
function(ombrix_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(T_LABELS)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${T_LABELS}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

function(ombrix_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
