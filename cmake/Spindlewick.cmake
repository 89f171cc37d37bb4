# spindlewick_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2)
# A GoogleTest executable whose cases ctest discovers one by one. Tests run
# in the program folder (the build folder), where the ROMs and pictures are.
function(spindlewick_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  # A case that hangs fails after five minutes instead of holding CI.
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR} DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300)
endfunction()

# spindlewick_bench(NAME SOURCES a.cpp LIBS lib1)
# A Google Benchmark program; `make bench` runs every bench_* program, and each
# prints one summary line "NAME: VALUE UNIT".
function(spindlewick_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()

# spindlewick_fuzz(NAME SOURCES a.cpp LIBS lib1 [CORPUS name] [KIND fast|deep])
# A libFuzzer target (fuzzing build only). Its seed corpus is
# tests/fuzz/corpus/CORPUS (NAME by default); ctest in the fuzzing build runs
# each target for a few seconds over its corpus as a smoke test. The kind
# goes into fuzz-targets.txt in the build folder, which `make fuzz` reads.
function(spindlewick_fuzz name)
  cmake_parse_arguments(F "" "CORPUS;KIND" "SOURCES;LIBS" ${ARGN})
  if(NOT F_CORPUS)
    set(F_CORPUS ${name})
  endif()
  if(NOT F_KIND)
    set(F_KIND fast)
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  # New inputs go to the first corpus folder, a scratch one in the build
  # tree, so the committed seeds stay as they are.
  set(corpus ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${F_CORPUS})
  set(scratch ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
  file(MAKE_DIRECTORY ${scratch} ${corpus})
  add_test(NAME ${name}_smoke
           COMMAND ${name} -max_total_time=5 -timeout=10 -rss_limit_mb=2048 ${scratch} ${corpus}
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_property(GLOBAL APPEND PROPERTY SPINDLEWICK_FUZZ_TARGETS "${name} ${F_CORPUS} ${F_KIND}")
  get_property(all GLOBAL PROPERTY SPINDLEWICK_FUZZ_TARGETS)
  list(JOIN all "\n" lines)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz-targets.txt "${lines}\n")
endfunction()
