# Run after a test binary is built: lists its GoogleTest groups and writes their CTest tests. By
# default each group gets one (Group.*); TEST_SHARED puts a few short groups in one test, and
# TEST_EACH gives each case of a slow group a test of its own (below). A test's cases share one
# process, so the suite pays one start of the binary, its application object and its fixtures'
# set-up per test, not per case, while CTest still runs the tests in parallel and names the one
# that failed (the output names the case).
#
# With TEST_SHARED, the groups not named in TEST_ALONE share their CTest tests, up to
# kGroupsPerTest in each, in the order the binary lists them: a test named "A+B+C" runs A.*, B.*
# and C.* in one process. The groups in TEST_ALONE (those that take seconds) keep a test each.
# The groups in TEST_EACH (those whose cases take seconds each, tens of seconds together) have a
# test for each case, named Group.Case, so that CTest runs their cases side by side and no one
# test holds the suite's time (or its time-out) for a whole group.
#
# Inputs: TEST_EXECUTABLE, TEST_NAME (the binary's target name), CTEST_FILE (the file to write),
# TEST_ENVIRONMENT ("|"-separated VAR=value entries the tests run with), TEST_SHARED (true or
# false), TEST_ALONE and TEST_EACH ("|"-separated group names).
cmake_policy(VERSION 3.25)
set(kGroupsPerTest 6)

string(REPLACE "|" ";" environment "${TEST_ENVIRONMENT}")
string(REPLACE "|" ";" alone "${TEST_ALONE}")
string(REPLACE "|" ";" each "${TEST_EACH}")
execute_process(
  COMMAND env ${environment} "${TEST_EXECUTABLE}" --gtest_list_tests
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result
  TIMEOUT 30)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_NAME}: listing its tests failed (${result}):\n${listing}\n${errors}")
endif()

set(environmentArguments "")
foreach(entry IN LISTS environment)
  string(APPEND environmentArguments " [==[${entry}]==]")
endforeach()
string(REPLACE "\n" ";" lines "${listing}")
set(groups "")
set(group "")
foreach(line IN LISTS lines)
  # A group's line is its name and a dot (typed groups add a comment); its cases are indented
  # (parameterized ones add a comment too). Disabled cases are listed but never run.
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( .*)?$")
    set(group "${CMAKE_MATCH_1}")
    list(APPEND groups "${group}")
    set("cases_${group}" "")
  elseif(line MATCHES "^  ([A-Za-z_][A-Za-z0-9_/]*)( .*)?$" AND group)
    set(case "${CMAKE_MATCH_1}")
    if(NOT case MATCHES "^DISABLED_")
      list(APPEND "cases_${group}" "${case}")
    endif()
  endif()
endforeach()
if(NOT groups)
  message(FATAL_ERROR "${TEST_NAME}: no test groups in its listing:\n${listing}")
endif()
foreach(name IN LISTS alone each)
  if(NOT name IN_LIST groups)
    message(FATAL_ERROR "${TEST_NAME}: no test group ${name} to run alone or case by case")
  endif()
endforeach()

set(script "")
# One CTest test for the groups in `testGroups`.
macro(add_group_test)
  list(JOIN testGroups "+" testName)
  list(TRANSFORM testGroups APPEND ".*" OUTPUT_VARIABLE patterns)
  list(JOIN patterns ":" filter)
  add_filter_test()
endmacro()
# One CTest test named `testName` that runs the cases `filter` selects.
macro(add_filter_test)
  string(APPEND script
    "add_test([==[${testName}]==] env${environmentArguments} [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${testName}]==] PROPERTIES SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n")
endmacro()

set(shared "")
foreach(group IN LISTS groups)
  if(group IN_LIST each)
    foreach(case IN LISTS "cases_${group}")
      set(testName "${group}.${case}")
      set(filter "${group}.${case}")
      add_filter_test()
    endforeach()
  elseif(TEST_SHARED AND NOT group IN_LIST alone)
    list(APPEND shared "${group}")
  else()
    set(testGroups "${group}")
    add_group_test()
  endif()
endforeach()
# The shared groups in as few tests as kGroupsPerTest allows, as many groups in each.
list(LENGTH shared count)
if(count GREATER 0)
  math(EXPR tests "(${count} + ${kGroupsPerTest} - 1) / ${kGroupsPerTest}")
  math(EXPR perTest "(${count} + ${tests} - 1) / ${tests}")
  while(shared)
    list(LENGTH shared count)
    if(count GREATER perTest)
      list(SUBLIST shared 0 ${perTest} testGroups)
      list(SUBLIST shared ${perTest} -1 shared)
    else()
      set(testGroups ${shared})
      set(shared "")
    endif()
    add_group_test()
  endwhile()
endif()
file(WRITE "${CTEST_FILE}" "${script}")
