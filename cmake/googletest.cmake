# GoogleTest: the package built for the target where there is one (Debian's,
# for the native presets), otherwise built here from the sources that
# SORVANE_GOOGLETEST_SOURCE names (the Windows presets). Either way the
# targets are gtest and gtest_main.
find_package(GTest CONFIG QUIET)
if(GTest_FOUND)
  add_library(gtest ALIAS GTest::gtest)
  add_library(gtest_main ALIAS GTest::gtest_main)
  return()
endif()

set(SORVANE_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
    "GoogleTest's sources, built for the target where no GoogleTest package fits it")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
if(WIN32)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
endif()
add_subdirectory(${SORVANE_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
# Our warning flags are for our code.
target_compile_options(gtest PRIVATE -w)
target_compile_options(gtest_main PRIVATE -w)
