# Fails unless the GoogleTest executable has each suite in SUITES (a parameterised suite in
# any instantiation): the runs at further DPIs select suites by name, and a name that no longer
# matches would run nothing there without a word.
#
#   cmake -DEMULATOR=... -DEXECUTABLE=... -DSUITES=a;b -P check-suites.cmake
execute_process(
  COMMAND ${EMULATOR} "${EXECUTABLE}" --gtest_list_tests
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE result
  TIMEOUT 50)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${EXECUTABLE} --gtest_list_tests failed (${result}):\n${listing}")
endif()
set(missing "")
foreach(suite IN LISTS SUITES)
  if(NOT listing MATCHES "(^|\n)([^ \n]*/)?${suite}\\.")
    list(APPEND missing "${suite}")
  endif()
endforeach()
if(missing)
  list(JOIN missing ", " missing)
  message(FATAL_ERROR "no suite ${missing} in ${EXECUTABLE}: name the suites that depend on the DPI in "
                      "tests/CMakeLists.txt")
endif()
message(STATUS "suites found: ${SUITES}")
