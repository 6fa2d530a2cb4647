# GoogleTest from the distribution's sources, so that the cross builds get
# a copy compiled by their own toolchain.
if(NOT EXISTS /usr/src/googletest/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in /usr/src/googletest (package googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
if(WIN32)
  # GoogleTest uses Win32 primitives on Windows.
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
endif()
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
include(GoogleTest)

# The suites' own code, and GoogleTest's, is compiled for a quick build: it
# checks the product, which keeps its build's flags in the libraries the
# suites link, and needs no optimisation of its own. Line tables are kept for
# the stack traces. A test file takes 8 s instead of 19 s at -O2 -g, and
# there are five builds of every suite.
set(BRISKO_TEST_CODE_FLAGS -O1 -g1)
target_compile_options(gtest PRIVATE ${BRISKO_TEST_CODE_FLAGS})
target_compile_options(gtest_main PRIVATE ${BRISKO_TEST_CODE_FLAGS})

# brisko_add_test(name [QUICK] SOURCES ... LIBS ...)
# QUICK: a suite that runs the code in its own process, without starting the
# real programs, in seconds; `ctest -L quick` runs these alone.
# Every suite has a time limit, so that one that hangs fails within it
# instead of at the time limit of the whole run: 600 s for a quick one,
# 1200 s for one that runs the programs (ThreadSanitizer makes them several
# times slower); a suite sets its own where it needs less or more.
function(brisko_add_test name)
  cmake_parse_arguments(T "QUICK" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE ${BRISKO_TEST_CODE_FLAGS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  if(T_QUICK)
    set_tests_properties(${name} PROPERTIES LABELS quick TIMEOUT 600)
  else()
    set_tests_properties(${name} PROPERTIES TIMEOUT 1200)
  endif()
endfunction()
