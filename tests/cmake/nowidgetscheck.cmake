# Runs PROGRAM, which must succeed, then lists the shared libraries it loads, its own and theirs:
# Qt Widgets must not be among them. Qt Gui must be, or the listing found nothing and would prove
# nothing.
execute_process(
  COMMAND "${PROGRAM}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors
  TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed (${result}):\n${output}\n${errors}")
endif()

execute_process(
  COMMAND ldd "${PROGRAM}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE libraries
  ERROR_VARIABLE errors
  TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "listing the libraries of ${PROGRAM} failed (${result}):\n${errors}")
endif()
if(NOT libraries MATCHES "libQt6Gui")
  message(FATAL_ERROR "Qt Gui is not among the libraries of ${PROGRAM}:\n${libraries}")
endif()
if(libraries MATCHES "libQt6Widgets")
  message(FATAL_ERROR "${PROGRAM} needs Qt Widgets:\n${libraries}")
endif()
message(STATUS "${PROGRAM} needs no Qt Widgets:\n${libraries}")
