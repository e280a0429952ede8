# Run after a test binary is built: lists its GoogleTest groups and writes one CTest test per
# group (Group.*). A group's cases share one process, so the suite pays one start of the binary,
# its application object and its fixtures' set-up per group, not per case, while CTest still runs
# the groups in parallel and names the group that failed (the output names the case).
#
# Inputs: TEST_EXECUTABLE, TEST_NAME (the binary's target name), CTEST_FILE (the file to write),
# TEST_ENVIRONMENT ("|"-separated VAR=value entries the tests run with).
string(REPLACE "|" ";" environment "${TEST_ENVIRONMENT}")
execute_process(
  COMMAND env ${environment} "${TEST_EXECUTABLE}" --gtest_list_tests
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE result
  TIMEOUT 30)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TEST_NAME}: listing its tests failed (${result}):\n${listing}\n${errors}")
endif()

set(script "")
set(environmentArguments "")
foreach(entry IN LISTS environment)
  string(APPEND environmentArguments " [==[${entry}]==]")
endforeach()
string(REPLACE "\n" ";" lines "${listing}")
set(groups 0)
foreach(line IN LISTS lines)
  # A group's line is its name and a dot (typed groups add a comment); its cases are indented.
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( .*)?$")
    set(group "${CMAKE_MATCH_1}")
    string(APPEND script
      "add_test([==[${group}]==] env${environmentArguments} [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${group}.*]==])\n"
      "set_tests_properties([==[${group}]==] PROPERTIES SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n")
    math(EXPR groups "${groups} + 1")
  endif()
endforeach()
if(groups EQUAL 0)
  message(FATAL_ERROR "${TEST_NAME}: no test groups in its listing:\n${listing}")
endif()
file(WRITE "${CTEST_FILE}" "${script}")
