# cmake -DPROGRAM=<benchmark program> -DOUT=<file> [-DARGUMENTS=<program's own options>] [-DMIN_TIME=<seconds>]
#       -P run-once.cmake
#
# Runs every benchmark function of a program once, briefly: of each function the first instance the program lists
# (its first size, as registered), with a small --benchmark_min_time. Fails when the program ends with a status
# other than 0 (an abort, an uncaught exception, a sanitizer's report), when a benchmark reports an error
# (SkipWithError), or when a function did not run. The results are written to OUT (JSON).
cmake_minimum_required(VERSION 3.25)
if(NOT MIN_TIME)
  set(MIN_TIME 0.01)
endif()

execute_process(COMMAND ${PROGRAM} ${ARGUMENTS} --benchmark_list_tests=true RESULT_VARIABLE result OUTPUT_VARIABLE listed
                ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "listing the benchmarks failed (${result}):\n${listed}${errors}")
endif()
string(REPLACE "\n" ";" listed "${listed}")
set(families)
set(names)
foreach(name IN LISTS listed)
  string(REGEX REPLACE "/.*" "" family "${name}")
  if(name STREQUAL "" OR family IN_LIST families)
    continue()
  endif()
  list(APPEND families ${family})
  list(APPEND names ${name})
endforeach()
if(NOT names)
  message(FATAL_ERROR "the program lists no benchmark")
endif()

# The filter is a regular expression: each name matched whole, its characters taken as they are.
set(filter)
foreach(name IN LISTS names)
  string(REGEX REPLACE "([][.*+?^$(){}|\\])" "\\\\\\1" escaped "${name}")
  list(APPEND filter "${escaped}")
endforeach()
list(JOIN filter "|" filter)

message(STATUS "running once: ${names}")
execute_process(COMMAND ${PROGRAM} ${ARGUMENTS} "--benchmark_filter=^(${filter})$" --benchmark_min_time=${MIN_TIME}
                        --benchmark_out=${OUT} --benchmark_out_format=json
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the benchmark program ended with ${result}")
endif()

file(READ ${OUT} json)
string(JSON count LENGTH "${json}" benchmarks)
set(ran)
set(failed)
if(count GREATER 0)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON name GET "${json}" benchmarks ${i} run_name)
    list(APPEND ran "${name}")
    string(JSON error ERROR_VARIABLE none GET "${json}" benchmarks ${i} error_occurred)
    if(error)
      string(JSON message ERROR_VARIABLE none GET "${json}" benchmarks ${i} error_message)
      list(APPEND failed "${name}: ${message}")
    endif()
  endforeach()
endif()
foreach(name IN LISTS names)
  if(NOT name IN_LIST ran)
    list(APPEND failed "${name} did not run")
  endif()
endforeach()
if(failed)
  list(JOIN failed "\n  " failed)
  message(FATAL_ERROR "benchmarks failed:\n  ${failed}")
endif()
