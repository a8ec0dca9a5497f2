# Run after a test program is built: lists its tests and writes one CTest test per test
# suite (the suite's cases run in one process, which opens the window, builds the demo
# city or starts the sanitizers' leak check once instead of once per case). The cases of
# the suites named in `fresh` run one process each: they leave world tables behind that
# their fixtures do not reset. The suites named in `long` start first, so that on a
# machine of few cores they do not end the run alone.
#   -D program=<test program> -D target=<name> -D labels=<a;b> -D workdir=<folder>
#   -D fresh=<suite;suite> -D long=<suite;suite> -D output=<file read by ctest>
cmake_minimum_required(VERSION 3.16)
execute_process(COMMAND "${program}" --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${program} --gtest_list_tests failed (${result}):\n${listing}${errors}")
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(script "")
set(suite "")
function(addone name filter)
  set(cost "")
  if(suite IN_LIST long)
    set(cost " COST 100000")
  endif()
  string(APPEND script
    "add_test([=[${name}]=] [=[${program}]=] [=[--gtest_filter=${filter}]=])\n"
    "set_tests_properties([=[${name}]=] PROPERTIES WORKING_DIRECTORY [=[${workdir}]=] "
    "LABELS [=[${labels}]=] TIMEOUT 1500${cost})\n")
  set(script "${script}" PARENT_SCOPE)
endfunction()
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.")
    set(suite "${CMAKE_MATCH_1}")
    set(disabled OFF)
    if(suite MATCHES "(^|/)DISABLED_")
      set(disabled ON)
    elseif(NOT suite IN_LIST fresh)
      addone("${target}.${suite}" "${suite}.*")
    endif()
  elseif(line MATCHES "^  ([^ #]+)" AND suite IN_LIST fresh AND NOT disabled)
    set(case "${CMAKE_MATCH_1}")
    if(NOT case MATCHES "^DISABLED_")
      addone("${suite}.${case}" "${suite}.${case}")
    endif()
  endif()
endforeach()
file(WRITE "${output}" "${script}")
