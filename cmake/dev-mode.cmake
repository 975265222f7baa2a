# Developer mode (SORVANE_DEVELOPER_MODE, which the dev presets turn on and
# the release presets leave off): the project's warnings as errors, and every
# test, benchmark and fuzzer. It comes before the project's own targets,
# which its warnings reach and which its targets link by name.

# The project's warnings (warnings.txt, which meson.build reads too), as
# errors, for the C++ of every target from here on.
sorvane_read_list(warnings ${CMAKE_CURRENT_LIST_DIR}/warnings.txt)
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${warnings};-Werror>")

enable_testing()
include(${CMAKE_CURRENT_LIST_DIR}/googletest.cmake)

# The reader's tests, natively and under Wine for each Windows bitness: it
# must read and write the same numbers whatever the processor's
# floating-point unit.
add_executable(checker_test check/command_test.cpp check/checker_test.cpp
                            check/tokenizer_test.cpp check/numbers_test.cpp
                            check/dll_image_test.cpp check/paths_test.cpp
                            check/stop_request_test.cpp)
target_link_libraries(checker_test PRIVATE checker sorvane_version gtest_main)
add_test(NAME checker COMMAND checker_test)

if(WIN32)
  set_tests_properties(checker PROPERTIES FIXTURES_REQUIRED wine)
  # The DLL and the checker under Wine, the release's pieces, and what
  # ./bench.sh times there.
  add_subdirectory(tests)
  return()
endif()

add_executable(signal_rule_test signal/signal_rule_test.cpp)
target_link_libraries(signal_rule_test PRIVATE signal_rule gtest_main)
# The edge rows the Python package's tests read too.
target_compile_definitions(signal_rule_test PRIVATE
                           SORVANE_EDGE_ROWS="${PROJECT_SOURCE_DIR}/signal/edge_rows.tsv")
add_test(NAME signal_rule COMMAND signal_rule_test)

# The Python package's kernels and their tests, without Python.
add_subdirectory(python/native)

# What ./bench.sh times natively.
find_package(benchmark REQUIRED)
add_executable(signal_rule_bench signal/signal_rule_bench.cpp)
target_link_libraries(signal_rule_bench PRIVATE signal_rule benchmark::benchmark)
add_executable(checker_bench check/checker_bench.cpp)
target_link_libraries(checker_bench PRIVATE checker benchmark::benchmark)

# The fuzzers, in the sanitize preset's build (clang, whose libFuzzer they
# use, with the sanitizers on and every compile instrumented for coverage).
if(NOT CMAKE_BUILD_TYPE STREQUAL "Sanitize")
  return()
endif()

# sorvane_fuzzer(NAME SOURCE LIBRARY RUNS MAX_LEN [SEEDS folder]): the test
# NAME, libFuzzer on SOURCE (linked with LIBRARY) for RUNS runs of inputs of
# up to MAX_LEN bytes, from SEEDS where given; what it finds goes to a corpus
# in the build tree.
function(sorvane_fuzzer name source library)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "RUNS;MAX_LEN;SEEDS" "")
  string(REPLACE "-" "_" target ${name})
  add_executable(${target} ${source})
  target_link_libraries(${target} PRIVATE ${library})
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME ${name}
           COMMAND ${target} -runs=${arg_RUNS} -seed=1 -max_len=${arg_MAX_LEN} -timeout=10
                   ${corpus} ${arg_SEEDS})
endfunction()

# The reader and writer: any bytes, split anywhere.
sorvane_fuzzer(checker-fuzz check/checker_fuzz.cpp checker RUNS 300000 MAX_LEN 8192
               SEEDS ${PROJECT_SOURCE_DIR}/check/fuzz_seeds)

# The Python package's kernels: any bytes as values of any type, in any
# layout, on every path this processor runs.
sorvane_fuzzer(python-kernels-fuzz python/native/kernel_fuzz.cpp python_kernels RUNS 50000
               MAX_LEN 4096 SEEDS ${PROJECT_SOURCE_DIR}/python/native/fuzz_seeds)
