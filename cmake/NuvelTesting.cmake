# nuvel_add_gtest(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>])
# One GoogleTest program, registered with ctest. In the Windows build ctest runs it under Wine.
function(nuvel_add_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()

# nuvel_add_benchmark(<name> SOURCES <files...> [LIBS <targets...>]): a Google Benchmark program, native only.
function(nuvel_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT NUVEL_BENCH OR WIN32)
    return()
  endif()
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
endfunction()

# nuvel_add_fuzzer(<name> SOURCES <files...> [LIBS <targets...>]): a libFuzzer target (clang, NUVEL_FUZZ).
# Registered with ctest as a short smoke run over its corpus folder when one exists.
function(nuvel_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT NUVEL_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  if(NOT TARGET fuzzers)
    add_custom_target(fuzzers)
  endif()
  add_dependencies(fuzzers ${name})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  # The first folder is where libFuzzer adds what it finds; the checked-in seeds are only read.
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
  file(MAKE_DIRECTORY ${work})
  set(seeds "")
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
    set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
  endif()
  add_test(NAME ${name} COMMAND ${name} -max_total_time=20 -rss_limit_mb=2048 ${work} ${seeds})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 120)
endfunction()

# nuvel_add_bundle_test(<name> <source>): a GoogleTest program that plays the built VST 3 bundles of the family
# as a host loads them (NUVEL_PLUGIN_DIR names their folder), registered at the end of the top folder, once every
# plug-in has added its libraries, and built after them. None in the builds that make no bundles (sanitizers,
# fuzzing).
function(nuvel_add_bundle_test name source)
  # A deferred call reads its arguments' variables when it runs: the values go in as they are now.
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL nuvel_register_bundle_test \
    [[${name}]] [[${CMAKE_CURRENT_SOURCE_DIR}/${source}]] [[${CMAKE_CURRENT_BINARY_DIR}]])")
endfunction()
function(nuvel_register_bundle_test name source binaryDir)
  if(NOT TARGET nuvel_host_core OR NOT NUVEL_DELIVERABLES)
    return()
  endif()
  nuvel_add_gtest(${name} SOURCES ${source} LIBS nuvel_host_core)
  target_compile_definitions(${name} PRIVATE NUVEL_PLUGIN_DIR="${NUVEL_PLUGIN_OUTPUT_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${binaryDir})
  get_property(libraries GLOBAL PROPERTY NUVEL_PLUGIN_LIBRARIES)
  foreach(target ${libraries})
    if(target MATCHES "_vst3$")
      add_dependencies(${name} ${target})
    endif()
  endforeach()
  set_tests_properties(${name} PROPERTIES TIMEOUT 1200)
endfunction()
