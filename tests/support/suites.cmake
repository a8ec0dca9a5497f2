# Run after a test program is built: lists its tests and writes one CTest test per test
# suite (the suite's cases run in one process, which opens the window, builds the demo
# city or starts the sanitizers' leak check once instead of once per case). The suites
# named in `long` start first, so that on a machine of few cores they do not end the run
# alone; the first named starts first. The suites named in `skip` are not listed (each must
# be a suite of the program).
#   -D program=<test program> -D target=<name> -D labels=<a;b> -D workdir=<folder>
#   -D long=<suite;suite> [-D skip=<suite;suite>] -D output=<file read by ctest>
cmake_minimum_required(VERSION 3.16)
execute_process(COMMAND "${program}" --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${program} --gtest_list_tests failed (${result}):\n${listing}${errors}")
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
set(skipped "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([^ #][^ ]*)\\.")
    continue()
  endif()
  set(suite "${CMAKE_MATCH_1}")
  if(suite MATCHES "(^|/)DISABLED_")
    continue()
  endif()
  if(suite IN_LIST skip)
    list(APPEND skipped "${suite}")
    continue()
  endif()
  set(cost "")
  list(FIND long "${suite}" rank)
  if(rank GREATER_EQUAL 0)
    math(EXPR cost "100000 - 1000 * ${rank}")
    set(cost " COST ${cost}")
  endif()
  string(APPEND script
    "add_test([=[${target}.${suite}]=] [=[${program}]=] [=[--gtest_filter=${suite}.*]=])\n"
    "set_tests_properties([=[${target}.${suite}]=] PROPERTIES WORKING_DIRECTORY [=[${workdir}]=] "
    "LABELS [=[${labels}]=] TIMEOUT 1500${cost})\n")
endforeach()
foreach(suite IN LISTS skip)
  if(NOT suite IN_LIST skipped)
    message(FATAL_ERROR "${target} has no suite ${suite} to leave out")
  endif()
endforeach()
file(WRITE "${output}" "${script}")
