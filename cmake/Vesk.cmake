# Helpers every component folder uses. A folder calls vesk_library() once for its own code,
# vesk_test() from its tests/ folder, and vesk_fuzzer()/vesk_benchmark() where it has them.

set(VESK_WARNINGS -Wall -Wextra)

# The sanitizer and debug builds link hundreds of large programs; lld does it several times
# faster than the system's default linker, and links the same symbols.
find_program(VESK_LLD ld.lld)
set(VESK_LINKS_WITH_LLD OFF)
if(VESK_LLD AND CMAKE_CXX_COMPILER_ID MATCHES "Clang|GNU")
  set(VESK_LINKS_WITH_LLD ON)
  add_link_options(-fuse-ld=lld)
  # lld leaves each object's start-up code (.text.startup) among the rest of that object's
  # code, so the static constructors of a large program touch a page, and the kernel maps the
  # pages around it, in nearly every object's code: the editor's whole text was resident.
  # Kept together, they touch a few pages. GNU ld's default script groups them already.
  add_link_options(LINKER:-z,keep-text-section-prefix)
endif()

# Optimized code keeps each function in a section of its own, so that a program's link can
# place the functions it runs at start side by side (app/zelvanvesk): the system maps the code
# around every page a program touches, and functions spread over all objects kept nearly all
# of the editor's code resident. Debug and sanitizer trees are left as they are.
set(VESK_ORDERS_FUNCTIONS OFF)
if(VESK_LINKS_WITH_LLD AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(VESK_ORDERS_FUNCTIONS ON)
  add_compile_options(-ffunction-sections)
endif()

# vesk_pack_relative_relocations(<target>): the target's relative relocations are packed
# (DT_RELR), where the linker and the C library can build and run such a program, in place of
# a 24-byte RELA entry each that the loader reads and applies one by one.
include(CheckCSourceRuns)
function(vesk_pack_relative_relocations target)
  set(probe "static int x; int* p[] = {&x, &x};\nint main(void) { return p[1] != &x; }\n")
  set(need "")
  if(VESK_LINKS_WITH_LLD)
    set(option --pack-dyn-relocs=relr)
    set(CMAKE_REQUIRED_LINK_OPTIONS -fuse-ld=lld)
    set(need ${PROJECT_SOURCE_DIR}/cmake/relr_need.c)
    file(READ ${need} need_text)
    set(probe "${need_text}\n${probe}")
  else()
    set(option -z,pack-relative-relocs)
  endif()
  list(APPEND CMAKE_REQUIRED_LINK_OPTIONS -Wl,${option})
  check_c_source_runs("${probe}" VESK_PACKED_RELOCATIONS)
  if(VESK_PACKED_RELOCATIONS)
    if(need)
      target_sources(${target} PRIVATE ${need})
    endif()
    target_link_options(${target} PRIVATE LINKER:${option})
  endif()
endfunction()

# vesk_order_functions(<target> <function list> <script that makes it> <test name>): in builds
# that keep functions in sections of their own, the target's link puts the listed functions
# side by side at the front of its code (the system maps the pages around each page a process
# touches, so functions spread among the rest kept most of the code resident); a function the
# list does not name, one added or renamed since, is placed as before. With the tests, the
# test of that name fails when the link did not keep them together.
function(vesk_order_functions target listing maker test)
  if(NOT VESK_ORDERS_FUNCTIONS)
    return()
  endif()
  target_link_options(${target} PRIVATE LINKER:--symbol-ordering-file=${listing}
                      LINKER:--no-warn-symbol-ordering)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${listing})
  if(NOT VESK_BUILD_TESTS)
    return()
  endif()
  find_program(VESK_PYTHON3 python3)
  if(VESK_PYTHON3)
    add_test(NAME ${test}
             COMMAND ${VESK_PYTHON3} ${PROJECT_SOURCE_DIR}/cmake/check_function_order.py
                     $<TARGET_FILE:${target}> ${listing} ${maker})
    set_tests_properties(${test} PROPERTIES LABELS "unit;release")
    set_property(GLOBAL APPEND PROPERTY VESK_RELEASE_PROGRAMS ${target})
  endif()
endfunction()

if(VESK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -O1)
  add_link_options(-fsanitize=address,undefined)
  # vptr checks need RTTI of third-party classes the project does not build.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_compile_options(-fno-sanitize=vptr)
  endif()
endif()

# ThreadSanitizer cannot share a process with AddressSanitizer, so it is a build of its own; it
# builds every library and only the tests that opt in (vesk_component_tests(TSAN)): those
# that run threads.
if(VESK_TSAN)
  if(VESK_SANITIZE)
    message(FATAL_ERROR "VESK_TSAN and VESK_SANITIZE need separate build folders")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -O1)
  add_link_options(-fsanitize=thread)
endif()

# libFuzzer can only steer by the coverage of code built with its instrumentation, so with the
# fuzz targets on every component is built that way, not just the targets' own sources.
if(VESK_BUILD_FUZZERS)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# The sanitizer builds exist to run the tests, not to be stepped through. Line tables keep the
# file and line of every report and stack, while full debug information nearly doubles what the
# compiler writes and the linker reads for hundreds of programs.
if(VESK_SANITIZE OR VESK_TSAN)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(_vesk_line_tables -gline-tables-only)
  else()
    set(_vesk_line_tables -g1)
  endif()
  foreach(lang C CXX)
    string(REGEX REPLACE "(^| )-g( |$)" "\\1${_vesk_line_tables}\\2"
           CMAKE_${lang}_FLAGS_DEBUG "${CMAKE_${lang}_FLAGS_DEBUG}")
  endforeach()
endif()

# Debug invariants (base/log/invariant.h) hold in every sanitizer build, whatever its type.
if(VESK_SANITIZE OR VESK_TSAN)
  add_compile_definitions(VESK_INVARIANTS=1)
endif()

if(VESK_USE_DEEPBIND)
  add_compile_definitions(VESK_USE_DEEPBIND=1)
  # A plug-in opened with deep binding finds the toolkit's data (wxDefaultSize, wxTheApp, the
  # event types) in the toolkit's own library before the program's. gcc's position-independent
  # programs read a library's data directly: the loader copies it into the program and the
  # library's start-up initializes only that copy, so the plug-in read a default size of 0x0
  # and squashed every row it laid out. Read through the GOT, as clang does by default, the
  # program and its plug-ins share the library's one object.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    include(CheckCXXCompilerFlag)
    check_cxx_compiler_flag(-mno-direct-extern-access VESK_HAS_NO_DIRECT_EXTERN_ACCESS)
    if(VESK_HAS_NO_DIRECT_EXTERN_ACCESS)
      add_compile_options(-mno-direct-extern-access)
    else()
      add_compile_options(-fPIC)
    endif()
  endif()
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

# vesk_library(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...] [HEADERS ...] [NO_SUBDIRS])
# One static library per folder. Its objects are also linked into veskcore, except those of
# the test-support folders (testing/). A folder with a second library gives that one
# NO_SUBDIRS (the folder's tests/ and fuzz/ are added once) and the HEADERS it owns (file
# names in the folder or generated beside it), for the layering test.
function(vesk_library name)
  cmake_parse_arguments(ARG "NO_SUBDIRS;PLUGIN" "" "SOURCES;DEPS;PRIVATE_DEPS;HEADERS" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY VESK_LIBRARIES ${name})
  if(ARG_SOURCES)
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
    target_compile_options(${name} PRIVATE ${VESK_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    # Test support serves tests, fuzz targets and benchmarks only; the shipped library
    # carries none of it.
    get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    # A plug-in's code goes into its own shared object, never into veskcore.
    if(NOT folder STREQUAL "testing" AND NOT ARG_PLUGIN)
      set_property(GLOBAL APPEND PROPERTY VESK_CORE_LIBRARIES ${name})
    endif()
  else()
    # A header-only component.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  if(ARG_HEADERS)
    # Headers of a folder that holds more than one library: these belong to this one.
    set_property(TARGET ${name} PROPERTY VESK_HEADERS ${ARG_HEADERS})
  endif()
  if(ARG_NO_SUBDIRS)
    return()
  endif()
  if(VESK_BUILD_TESTS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/CMakeLists.txt)
    add_subdirectory(tests)
  endif()
  if(VESK_BUILD_FUZZERS AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/CMakeLists.txt)
    add_subdirectory(fuzz)
  endif()
endfunction()

# Under the sanitizers GoogleTest's and GoogleMock's headers cost more to compile than most test
# files themselves, and every test file includes them. With clang the test programs share one
# precompiled copy, built by a program whose flags match theirs: clang refuses a precompiled
# header made with other code-generation settings (position independence, threads).
option(VESK_TEST_PCH "Test programs share one precompiled GoogleTest header (clang)" ON)
function(_vesk_test_precompiled_headers name)
  if(NOT VESK_TEST_PCH OR NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  if(NOT TARGET vesk_test_pch)
    add_executable(vesk_test_pch EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/cmake/test_pch_main.cpp)
    # Without the timestamp the header's build is the same every time, so ccache can keep it.
    target_compile_options(vesk_test_pch PRIVATE ${VESK_WARNINGS} -pthread -Xclang -fno-pch-timestamp)
    target_link_libraries(vesk_test_pch PRIVATE GTest::gmock GTest::gtest_main)
    target_precompile_headers(vesk_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  # Only some libraries pass -pthread on to their users, and clang compares it.
  target_compile_options(${name} PRIVATE -pthread)
  target_precompile_headers(${name} REUSE_FROM vesk_test_pch)
endfunction()

# vesk_test(<name> SOURCES ... LIBS ... [LABELS ...] [TSAN])
# LABELS: "display" for tests that need an X server, "gl" for tests that need OpenGL, "release"
# for tests that also run in a Release build (target release_tests): what an optimized build
# may do differently, such as hand a freed object's address to a new one, shows there only;
# "link" for tests that every Release tree runs, each compiler's (target link_tests): how a
# compiler makes programs refer to libraries decides them.
# TSAN: the program runs threads, so the ThreadSanitizer build (VESK_TSAN) builds and runs it
# too; there, programs without it are only defined (their folders may still refer to them).
function(vesk_test name)
  cmake_parse_arguments(ARG "TSAN" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_property(GLOBAL APPEND PROPERTY VESK_PROGRAMS ${name})
  target_compile_options(${name} PRIVATE ${VESK_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  _vesk_test_precompiled_headers(${name})
  target_compile_definitions(${name} PRIVATE
    VESK_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
    VESK_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  if(VESK_TSAN AND NOT ARG_TSAN)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  if(VESK_TSAN)
    set_property(GLOBAL APPEND PROPERTY VESK_TSAN_PROGRAMS ${name})
  endif()
  if("release" IN_LIST ARG_LABELS)
    set_property(GLOBAL APPEND PROPERTY VESK_RELEASE_PROGRAMS ${name})
  endif()
  if("link" IN_LIST ARG_LABELS)
    set_property(GLOBAL APPEND PROPERTY VESK_LINK_PROGRAMS ${name})
  endif()
  set(timeout 300)
  if("display" IN_LIST ARG_LABELS)
    # A display test that hangs on its X server must not hold the run for the unit time-out.
    set(timeout ${VESK_DISPLAY_TEST_TIMEOUT})
  endif()
  if("display" IN_LIST ARG_LABELS)
    # Each display test program gets an X server of its own, so they run side by side.
    set_target_properties(${name} PROPERTIES
      CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/cmake/own_display.sh)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES TIMEOUT ${timeout})
  # gtest_discover_tests() flattens PROPERTIES into one key/value list, so two labels given
  # there turn into a stray key. The labels are set by a script CTest reads after the list of
  # discovered tests (${name}_TESTS) instead.
  set(labels unit ${ARG_LABELS})
  set(label_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(CONFIGURE OUTPUT ${label_script} CONTENT [=[
foreach(test IN LISTS @name@_TESTS)
  set_tests_properties("${test}" PROPERTIES LABELS "@labels@")
endforeach()
]=] @ONLY)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_script})
endfunction()

# vesk_fuzzer(<name> SOURCES ... LIBS ... [CORPUS dir] [RUNS n] [MALLOC_LIMIT_MB n])
# A libFuzzer target. Its test replays the seed corpus CORPUS and every input that once made
# a target of the folder fail (fuzz/regressions/, by target in sub-folders where that helps:
# any target must take any input), then searches with a fixed seed for RUNS runs
# (VESK_FUZZ_RUNS unless given; slow targets give fewer), so every run of one commit does the
# same work. Any single allocation above MALLOC_LIMIT_MB (VESK_FUZZ_MALLOC_LIMIT_MB unless given)
# fails the input: a reader that sizes a buffer from a header it has not checked against the
# input is caught on every run, not only when the memory sampler happens to look.
# scripts/fuzz.sh searches open-ended and merges new coverage into CORPUS.
function(vesk_fuzzer name)
  cmake_parse_arguments(ARG "" "CORPUS;RUNS;MALLOC_LIMIT_MB" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_property(GLOBAL APPEND PROPERTY VESK_PROGRAMS ${name})
  target_compile_options(${name} PRIVATE ${VESK_WARNINGS} -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set(dirs)
  if(ARG_CORPUS)
    list(APPEND dirs ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_CORPUS})
  endif()
  list(APPEND dirs ${CMAKE_CURRENT_SOURCE_DIR}/regressions)
  set(runs ${VESK_FUZZ_RUNS})
  if(ARG_RUNS)
    set(runs ${ARG_RUNS})
  endif()
  set(malloc_limit ${VESK_FUZZ_MALLOC_LIMIT_MB})
  if(ARG_MALLOC_LIMIT_MB)
    set(malloc_limit ${ARG_MALLOC_LIMIT_MB})
  endif()
  # "|" between the folders: a ";" would split the argument on its way through CTest.
  string(REPLACE ";" "|" dirs_arg "${dirs}")
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
                   ${CMAKE_COMMAND} -DFUZZER=$<TARGET_FILE:${name}>
                   -DWORK=${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus -DSEED=${VESK_FUZZ_SEED}
                   -DRUNS=${runs} -DTIMEOUT=10 -DMALLOC_LIMIT_MB=${malloc_limit}
                   "-DDIRS=${dirs_arg}"
                   -P ${PROJECT_SOURCE_DIR}/cmake/run_fuzzer.cmake)
  # The search takes up to minutes under the sanitizers; with no timings of an earlier run
  # (a fresh clone), CTest would start it in file order and it could finish last.
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 900 COST 60)
  # What scripts/fuzz.sh needs to find the target, its corpus and its regressions.
  set_property(GLOBAL APPEND PROPERTY VESK_FUZZERS
               "${name}|$<TARGET_FILE:${name}>|${CMAKE_CURRENT_SOURCE_DIR}/${ARG_CORPUS}|${CMAKE_CURRENT_SOURCE_DIR}/regressions|${malloc_limit}")
endfunction()

# vesk_benchmark(<name> SOURCES ... LIBS ... [SMOKE_ARGS ...])
# A Google Benchmark program; CTest only runs it briefly to show it still works.
function(vesk_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;SMOKE_ARGS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  set_property(GLOBAL APPEND PROPERTY VESK_PROGRAMS ${name})
  target_compile_options(${name} PRIVATE ${VESK_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  # SMOKE_ARGS narrow the smoke run, for example to the small sizes of a scaling benchmark.
  add_test(NAME ${name}_smoke COMMAND ${name} --benchmark_min_time=0.001 ${ARG_SMOKE_ARGS})
  set_tests_properties(${name}_smoke PROPERTIES LABELS bench TIMEOUT 600)
endfunction()

# vesk_component([NAME <name>] [DEPS ...] [PRIVATE_DEPS ...] [SOURCES ...] [HEADERS ...] [PLUGIN])
# PLUGIN: the library goes into a plug-in's shared object, not into veskcore.
# The usual folder library: every .cpp/.c of the folder (plus SOURCES, e.g. generated files),
# named after the folder's path (base/log -> base_log). Sub-folders with a CMakeLists.txt are
# added too, so a folder can hold a nested component of its own.
function(vesk_component)
  cmake_parse_arguments(ARG "PLUGIN" "NAME" "DEPS;PRIVATE_DEPS;SOURCES;HEADERS" ${ARGN})
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" name ${rel})
  if(ARG_NAME)
    set(name ${ARG_NAME})
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  set(VESK_COMPONENT ${name})
  set(plugin)
  if(ARG_PLUGIN)
    set(plugin PLUGIN)
  endif()
  vesk_library(${name} SOURCES ${sources} ${ARG_SOURCES} DEPS ${ARG_DEPS} PRIVATE_DEPS ${ARG_PRIVATE_DEPS}
               HEADERS ${ARG_HEADERS} ${plugin})
  vesk_add_subdirectories()
endfunction()

# vesk_component_tests([LIBS ...] [TSAN] [RELEASE_DISPLAY])
# (called from a component's tests/ folder)
# *_test.cpp files form <component>_tests; *_display_test.cpp files, which need an X server
# with GLX, form <component>_display_tests with the label "display". TSAN: the tests run
# threads and also run in the ThreadSanitizer build. RELEASE_DISPLAY: the display tests draw
# what a person sees of the previews, effects or canvas, and also run in a Release build.
function(vesk_component_tests)
  cmake_parse_arguments(ARG "TSAN;RELEASE_DISPLAY" "" "LIBS" ${ARGN})
  set(tsan)
  if(ARG_TSAN)
    set(tsan TSAN)
  endif()
  set(display_labels display)
  if(ARG_RELEASE_DISPLAY)
    list(APPEND display_labels release)
  endif()
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB display CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_display_test.cpp)
  set(plain ${all})
  if(display)
    list(REMOVE_ITEM plain ${display})
  endif()
  if(plain)
    vesk_test(${VESK_COMPONENT}_tests SOURCES ${plain} LIBS ${VESK_COMPONENT} ${ARG_LIBS} ${tsan})
  endif()
  if(display)
    vesk_test(${VESK_COMPONENT}_display_tests SOURCES ${display}
              LIBS ${VESK_COMPONENT} ${ARG_LIBS} LABELS ${display_labels} ${tsan})
  endif()
endfunction()

# The layering, stated once. Each library may include the headers of the libraries it declares
# (DEPS, PRIVATE_DEPS, and what those declare in turn, since a declared library's headers bring
# their own); a test, fuzz or benchmark program those of its LIBS. Library dependencies form no
# cycle. The base layer depends on nothing outside base/ except these services the design puts
# beneath it: the database (db_core, and its tag types db_core_types for the serialiser, on which
# db_core itself is built), the data module (sched_data), library linking
# (sched_link), the scheduler's events and clock (sched_event, sched_time) and the compiler
# driver (compiler_driver). Support code that tests, fuzz targets and benchmarks share lives in
# a testing/ library; a tests/ or fuzz/ folder's headers serve that folder only.
# The test "layering" (cmake/check_layering.cmake) checks all of it on every run.
set(VESK_BASE_SERVICES db_core db_core_types sched_data sched_link sched_event sched_time compiler_driver)

# Every top folder stands on a floor, lowest first. A library depends on libraries of its own
# folder and of lower floors; it reaches a higher floor only through the services its folder
# states below (VESK_UPWARD_<folder>), each for a reason the design gives. A new top folder
# needs its place here.
#   sched beneath db: jobs and the data module are stored in the database, so the scheduler
#     reaches up for the element interfaces (db_core, db_jobtx, db_swap) and the data module,
#     which creates the database, for its implementation (db_tx); the database uses the
#     scheduler's cache, messages, cluster transport and jobs from below.
#   shadergraph beneath compiler: the graph model is written against the programming
#     interface's types (compiler_vsdk) and keeps the code generated for a source-code class
#     (compiler_generated_shader); the syntax tree, the driver's graph interfaces and the graph
#     compiler build on the model.
#   softshader and hwrender beneath opengl: opengl/ holds the platform layer, the software
#     samplers (opengl/softsamp) and the GLSL path (opengl/glsl) built on its sampling and
#     extensions, and the scene renderer built on them all; hwrender's Cg and fixed-function
#     paths use the platform layer's GL extensions (opengl_ext).
#   preview beneath prod: the editor drives the preview renderer. What both stand on (the
#     settings registry, the Cg layer, the graph notifier, the texture cache and the toolkit
#     helpers beneath them) is preview/shared, so the preview climbs to no editor folder.
#   plugins on top: a plug-in reaches the system only through the public interfaces.
set(VESK_FLOORS base sched db image shadergraph compiler scene geometry raytrace shaderdb softshader impexp hwrender opengl preview prod app plugins)
set(VESK_UPWARD_sched db_core db_jobtx db_swap db_tx)
set(VESK_UPWARD_shadergraph compiler_vsdk compiler_generated_shader)
set(VESK_UPWARD_compiler softshader_runtime)
#   scene on the samplers: the sampling module of the render module owns the process-wide Halton
#     sampler (opengl_samp).
#   scene on the simplifier: every function leaf of a traversed scene carries the simplified
#     form of its shader (softshader_simplify), which travels with the leaf's page.
set(VESK_UPWARD_scene softshader_runtime softshader_simplify opengl_samp)
#   raytrace on the BSDF library: the lights' emission distributions are scattering models of
#     the shading interface, built on the library's adapter (softshader_bsdf) so that emission
#     is evaluated, sampled and integrated as a BSDF is.
#   raytrace on the samplers: the irradiance cache numbers its samples by the process-wide
#     Halton sequence (opengl_samp), as the renderers that trace them do.
set(VESK_UPWARD_raytrace softshader_bsdf opengl_samp)
#   raytrace on the stored BSDFs: the real-time ray tracer shades materials that name a measured
#     BSDF through the read handle on its grid (softshader_bsdf_stored).
list(APPEND VESK_UPWARD_raytrace softshader_bsdf_stored)
#   raytrace on the simplified light: a light source falls back on the simplified light's colour
#     (softshader_simplight) when its light shader cannot run.
list(APPEND VESK_UPWARD_raytrace softshader_simplight)
#   raytrace on the Sobol sampler: the photon tracer draws each photon's numbers from the Sobol
#     sequence by photon index and depth (opengl_softsamp).
list(APPEND VESK_UPWARD_raytrace opengl_softsamp)
#   raytrace on the texture samplers: the render core's shading context answers the shaders'
#     texture lookups through the runtime's texture context (softshader_texture).
list(APPEND VESK_UPWARD_raytrace softshader_texture)
#   raytrace on the built-in shaders: the render core shades BSDF materials, and materials
#     without a compiled shader, with the runtime's built-in surface shaders (softshader_builtin).
list(APPEND VESK_UPWARD_raytrace softshader_builtin)
#   geometry on the hierarchy builder: triangle/quad meshes are cut into static regions by
#     the generic bounding-volume hierarchy (raytrace_bvh, header-only), the ray tracer's own.
set(VESK_UPWARD_geometry raytrace_bvh)
#   geometry on the shader runtime: displacement shaders run on a shading context of the
#     software runtime (softshader_runtime), which holds their states and output blocks and
#     knows whether the scene or the configuration asks for the built-in shaders.
list(APPEND VESK_UPWARD_geometry softshader_runtime)
#   geometry on the texture samplers: displacement shaders read the scene's textures through
#     the runtime's texture context (softshader_texture), as the render core's shaders do.
list(APPEND VESK_UPWARD_geometry softshader_texture)
set(VESK_UPWARD_hwrender opengl_ext)

# Public headers include only public headers: those of include/ (an include root) and the
# programming-interface headers they are written in.
set(VESK_PUBLIC_HEADERS include compiler/vsdk/icompilation_unit.h compiler/vsdk/icompiler.h
    compiler/vsdk/isyntax_tree.h compiler/vsdk/itype.h)

# Writes one line per library and program for the layering test:
#   lib|<name>|<folder>|<direct vesk dependencies>|<files>|<headers it owns>
#   exe|<name>|<folder>|<direct vesk dependencies>|<files>
#   upward|<folder>|<libraries outside it that its libraries may depend on>
#   floors|<top folders, lowest first>
#   public|<public folders (include roots) and public header files>
#   readme|<the README that describes the floors, their crossings and the layout>
# Folders and files are relative to the source root; lists are separated by ",".
function(vesk_write_layering_map file)
  get_property(libraries GLOBAL PROPERTY VESK_LIBRARIES)
  get_property(programs GLOBAL PROPERTY VESK_PROGRAMS)
  set(lines)
  # Headers that a library of a shared folder claims are no other library's.
  set(claimed)
  foreach(target ${libraries})
    get_target_property(owned ${target} VESK_HEADERS)
    if(owned)
      get_target_property(dir ${target} SOURCE_DIR)
      foreach(header ${owned})
        list(APPEND claimed ${dir}/${header})
      endforeach()
    endif()
  endforeach()
  foreach(target ${libraries} ${programs})
    get_target_property(type ${target} TYPE)
    get_target_property(dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${dir})
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
      set(sources)
    else()
      get_target_property(links ${target} LINK_LIBRARIES)
      get_target_property(sources ${target} SOURCES)
    endif()
    # VESK_HEADER_DEPS: libraries whose headers a target includes without linking them (a
    # host of veskcore sees the library's interfaces, and reaches its code through dlopen).
    get_target_property(header_deps ${target} VESK_HEADER_DEPS)
    if(NOT header_deps)
      set(header_deps)
    endif()
    set(deps)
    foreach(link ${links} ${header_deps})
      if(link IN_LIST libraries)
        list(APPEND deps ${link})
      endif()
    endforeach()
    set(files)
    foreach(source ${sources})
      if(NOT IS_ABSOLUTE ${source})
        set(source ${dir}/${source})
      endif()
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${source})
      string(FIND ${source} ${PROJECT_BINARY_DIR}/ in_build)
      # Generated sources are not checked; their grammar is.
      if(NOT rel MATCHES "^\\.\\." AND EXISTS ${source} AND NOT in_build EQUAL 0)
        list(APPEND files ${rel})
      endif()
    endforeach()
    file(GLOB headers ${dir}/*.h ${dir}/*.hpp ${dir}/*.inc)
    get_target_property(owned ${target} VESK_HEADERS)
    if(NOT owned)
      set(owned)
    endif()
    # Generated headers (not in the folder) name no file of the folder.
    set(owns_files FALSE)
    foreach(header ${owned})
      if(EXISTS ${dir}/${header})
        set(owns_files TRUE)
      endif()
    endforeach()
    foreach(header ${headers})
      get_filename_component(header_name ${header} NAME)
      if((owns_files AND header_name IN_LIST owned)
         OR (NOT owns_files AND NOT header IN_LIST claimed))
        file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${header})
        list(APPEND files ${rel})
      endif()
    endforeach()
    if(target IN_LIST libraries)
      list(JOIN deps "," deps_text)
      list(JOIN files "," files_text)
      list(JOIN owned "," owned_text)
      list(APPEND lines "lib|${target}|${folder}|${deps_text}|${files_text}|${owned_text}")
    else()
      list(JOIN deps "," deps_text)
      list(JOIN files "," files_text)
      list(APPEND lines "exe|${target}|${folder}|${deps_text}|${files_text}")
    endif()
  endforeach()
  list(JOIN VESK_BASE_SERVICES "," services)
  list(APPEND lines "upward|base|${services}")
  foreach(floor ${VESK_FLOORS})
    if(DEFINED VESK_UPWARD_${floor})
      list(JOIN VESK_UPWARD_${floor} "," services)
      list(APPEND lines "upward|${floor}|${services}")
    endif()
  endforeach()
  list(JOIN VESK_FLOORS "," floors_text)
  list(APPEND lines "floors|${floors_text}")
  list(JOIN VESK_PUBLIC_HEADERS "," public_text)
  list(APPEND lines "public|${public_text}")
  list(APPEND lines "readme|README.md")
  string(REPLACE ";" "\n" text "${lines}")
  file(WRITE ${file}.new "${text}\n")
  file(COPY_FILE ${file}.new ${file} ONLY_IF_DIFFERENT)
endfunction()

# vesk_finish()  (called once, after every folder)
# Writes what later commands read from the build folder: fuzzers.txt, one line per fuzz target
# (name|program|seed corpus|regressions folder) for scripts/fuzz.sh, and layering.txt for the
# layering test, which it adds together with the test of that test's own checker.
function(vesk_finish)
  vesk_write_layering_map(${PROJECT_BINARY_DIR}/layering.txt)
  if(VESK_BUILD_TESTS)
    add_test(NAME layering
             COMMAND ${CMAKE_COMMAND} -DMAP=${PROJECT_BINARY_DIR}/layering.txt
                     -DROOT=${PROJECT_SOURCE_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/check_layering.cmake)
    add_test(NAME layering_checker
             COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR}/cmake/layering_fixture
                     -DCHECKER=${PROJECT_SOURCE_DIR}/cmake/check_layering.cmake
                     -DWORK=${PROJECT_BINARY_DIR}/layering_fixture
                     -P ${PROJECT_SOURCE_DIR}/cmake/layering_fixture/check_the_checker.cmake)
    set_tests_properties(layering layering_checker PROPERTIES LABELS unit TIMEOUT 120)
  endif()
  if(VESK_TSAN AND VESK_BUILD_TESTS)
    # A race planted on purpose must fail, or the build would let real ones pass unseen.
    add_executable(tsan_race_probe ${PROJECT_SOURCE_DIR}/cmake/tsan_race_probe.cpp)
    target_link_libraries(tsan_race_probe PRIVATE Threads::Threads)
    add_test(NAME tsan_race_probe COMMAND tsan_race_probe)
    set_tests_properties(tsan_race_probe PROPERTIES LABELS unit WILL_FAIL TRUE
                         ENVIRONMENT TSAN_OPTIONS=halt_on_error=1)
    # What the ThreadSanitizer run needs, and no more: the libraries no threaded test links
    # (the editor's windows, the program, the plug-ins) would only cost build time there.
    get_property(tsan_programs GLOBAL PROPERTY VESK_TSAN_PROGRAMS)
    add_custom_target(tsan_tests)
    add_dependencies(tsan_tests tsan_race_probe ${tsan_programs})
  endif()
  if(VESK_BUILD_TESTS AND NOT VESK_TSAN)
    # What a Release tree builds to run the tests labelled "release", and no more.
    get_property(release_programs GLOBAL PROPERTY VESK_RELEASE_PROGRAMS)
    add_custom_target(release_tests)
    if(release_programs)
      add_dependencies(release_tests ${release_programs})
    endif()
    # What every other Release tree builds to run the tests labelled "link".
    get_property(link_programs GLOBAL PROPERTY VESK_LINK_PROGRAMS)
    add_custom_target(link_tests)
    if(link_programs)
      add_dependencies(link_tests ${link_programs})
    endif()
  endif()
  get_property(fuzzers GLOBAL PROPERTY VESK_FUZZERS)
  string(REPLACE ";" "\n" fuzzer_lines "${fuzzers}")
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/fuzzers.txt CONTENT "${fuzzer_lines}\n")
endfunction()
