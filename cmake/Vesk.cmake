# Helpers every component folder uses. A folder calls vesk_library() once for its own code,
# vesk_test() from its tests/ folder, and vesk_fuzzer()/vesk_benchmark() where it has them.

set(VESK_WARNINGS -Wall -Wextra)

if(VESK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -O1)
  add_link_options(-fsanitize=address,undefined)
  # vptr checks need RTTI of third-party classes the project does not build.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_compile_options(-fno-sanitize=vptr)
  endif()
endif()

# libFuzzer can only steer by the coverage of code built with its instrumentation, so with the
# fuzz targets on every component is built that way, not just the targets' own sources.
if(VESK_BUILD_FUZZERS)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(VESK_USE_DEEPBIND)
  add_compile_definitions(VESK_USE_DEEPBIND=1)
endif()

# Adds every sub-folder of the current folder that has a CMakeLists.txt (but not tests/,
# which vesk_library folders add themselves), so a new component needs no edit elsewhere.
function(vesk_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt
       AND NOT child STREQUAL "tests" AND NOT child STREQUAL "fuzz")
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# vesk_library(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# One static library per folder. Its objects are also linked into veskcore.
function(vesk_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
    target_compile_options(${name} PRIVATE ${VESK_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    set_property(GLOBAL APPEND PROPERTY VESK_CORE_LIBRARIES ${name})
  else()
    # A header-only component.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  if(VESK_BUILD_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/CMakeLists.txt)
    add_subdirectory(tests)
  endif()
  if(VESK_BUILD_FUZZERS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/CMakeLists.txt)
    add_subdirectory(fuzz)
  endif()
endfunction()

# vesk_test(<name> SOURCES ... LIBS ... [LABELS ...])
# LABELS: "display" for tests that need an X server, "gl" for tests that need OpenGL.
function(vesk_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VESK_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    VESK_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
    VESK_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  set(labels unit ${ARG_LABELS})
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS "${labels}" TIMEOUT 300)
endfunction()

# vesk_fuzzer(<name> SOURCES ... LIBS ... [CORPUS dir])
# A libFuzzer target; CTest runs it for VESK_FUZZ_SECONDS over its seed corpus.
function(vesk_fuzzer name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VESK_WARNINGS} -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  set(seeds)
  if(ARG_CORPUS)
    set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_CORPUS})
  endif()
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
                   $<TARGET_FILE:${name}> -max_total_time=${VESK_FUZZ_SECONDS} -rss_limit_mb=2048
                   -timeout=10 -print_final_stats=1 ${work} ${seeds})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 600
                       FIXTURES_REQUIRED ${name}_dir)
  add_test(NAME ${name}_mkdir COMMAND ${CMAKE_COMMAND} -E make_directory ${work})
  set_tests_properties(${name}_mkdir PROPERTIES FIXTURES_SETUP ${name}_dir LABELS fuzz)
endfunction()

# vesk_benchmark(<name> SOURCES ... LIBS ...)
# A Google Benchmark program; CTest only runs it briefly to show it still works.
function(vesk_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VESK_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  add_test(NAME ${name}_smoke COMMAND ${name} --benchmark_min_time=0.001)
  set_tests_properties(${name}_smoke PROPERTIES LABELS bench TIMEOUT 600)
endfunction()

# vesk_component([NAME <name>] [DEPS ...] [PRIVATE_DEPS ...] [SOURCES ...])
# The usual folder library: every .cpp/.c of the folder (plus SOURCES, e.g. generated files),
# named after the folder's path (base/log -> base_log). Sub-folders with a CMakeLists.txt are
# added too, so a folder can hold a nested component of its own.
function(vesk_component)
  cmake_parse_arguments(ARG "" "NAME" "DEPS;PRIVATE_DEPS;SOURCES" ${ARGN})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" name ${rel})
  if(ARG_NAME)
    set(name ${ARG_NAME})
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  set(VESK_COMPONENT ${name})
  vesk_library(${name} SOURCES ${sources} ${ARG_SOURCES} DEPS ${ARG_DEPS} PRIVATE_DEPS ${ARG_PRIVATE_DEPS})
  vesk_add_subdirectories()
endfunction()

# vesk_component_tests([LIBS ...])  (called from a component's tests/ folder)
# *_test.cpp files form <component>_tests; *_display_test.cpp files, which need an X server
# with GLX, form <component>_display_tests with the label "display".
function(vesk_component_tests)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB display CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_display_test.cpp)
  set(plain ${all})
  if(display)
    list(REMOVE_ITEM plain ${display})
  endif()
  if(plain)
    vesk_test(${VESK_COMPONENT}_tests SOURCES ${plain} LIBS ${VESK_COMPONENT} ${ARG_LIBS})
  endif()
  if(display)
    vesk_test(${VESK_COMPONENT}_display_tests SOURCES ${display}
              LIBS ${VESK_COMPONENT} ${ARG_LIBS} LABELS display)
  endif()
endfunction()
