# Runs one fuzz target as a test, the same way on every run of one commit:
#   1. every committed input (the seed corpus and the inputs that once failed) runs once, whole;
#   2. a search with a fixed seed and a fixed number of runs starts from those inputs.
# A time-boxed search would do more or less work with the load of the machine and could find
# a new input on one run and not on the next; open-ended search is scripts/fuzz.sh.
#
# cmake -DFUZZER=<program> -DWORK=<scratch dir> -DSEED=<n> -DRUNS=<n> -DTIMEOUT=<s>
#       -DMALLOC_LIMIT_MB=<n> -DDIRS=<dir|dir...> -P run_fuzzer.cmake

foreach(var FUZZER WORK SEED RUNS TIMEOUT MALLOC_LIMIT_MB)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run_fuzzer.cmake needs -D${var}=...")
  endif()
endforeach()

string(REPLACE "|" ";" DIRS "${DIRS}")
set(inputs)
set(corpus_dirs)
foreach(dir ${DIRS})
  if(IS_DIRECTORY ${dir})
    file(GLOB_RECURSE found LIST_DIRECTORIES false ${dir}/*)
    list(SORT found)
    list(APPEND inputs ${found})
    list(APPEND corpus_dirs ${dir})
  endif()
endforeach()

# libFuzzer writes what its search keeps into the first corpus folder; a fresh one each time
# keeps the committed corpora untouched and the next run's start the same.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK} ${WORK}_found)

# The search follows comparisons and allocations, whose addresses change with address-space
# randomisation; without it the same seed takes the same path every time.
set(launcher)
find_program(SETARCH setarch)
if(SETARCH)
  execute_process(COMMAND uname -m OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${SETARCH} ${arch} -R true RESULT_VARIABLE setarch_result
                  OUTPUT_QUIET ERROR_QUIET)
  if(setarch_result EQUAL 0)
    set(launcher ${SETARCH} ${arch} -R)
  endif()
endif()
if(NOT launcher)
  message(STATUS "Address-space randomisation stays on: the search may vary between runs")
endif()

set(common -rss_limit_mb=2048 -malloc_limit_mb=${MALLOC_LIMIT_MB} -timeout=${TIMEOUT} -artifact_prefix=${WORK}_found/)

if(inputs)
  # Given files rather than folders, libFuzzer runs each one at its full size; loading a folder
  # would cut inputs above its length limit.
  list(LENGTH inputs count)
  message(STATUS "Replaying ${count} committed inputs")
  execute_process(COMMAND ${launcher} ${FUZZER} ${common} ${inputs} RESULT_VARIABLE replay_result)
  if(NOT replay_result EQUAL 0)
    message(FATAL_ERROR "A committed input fails (exit ${replay_result})")
  endif()
endif()

# -reload=0: rereading the corpus folder on a clock would let timing pick the path.
message(STATUS "Search: -seed=${SEED} -runs=${RUNS}")
execute_process(COMMAND ${launcher} ${FUZZER} ${common} -seed=${SEED} -runs=${RUNS} -reload=0
                        -print_final_stats=1
                        ${WORK} ${corpus_dirs}
                RESULT_VARIABLE search_result)
if(NOT search_result EQUAL 0)
  message(FATAL_ERROR "The search found a failing input (exit ${search_result}); it is kept "
                      "in ${WORK}_found. Commit it under the fuzz folder's regressions/ with "
                      "its fix.")
endif()
