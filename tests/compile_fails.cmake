# Builds TARGET, which must not compile, and passes only when the compiler refuses it with a
# message matching EXPECT: a build that fails for another reason shows nothing about the guard.
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --target "${TARGET}" --config "${CONFIG}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "${TARGET} compiled, but must not")
endif()
if(NOT output MATCHES "${EXPECT}")
  message(FATAL_ERROR "${TARGET} did not compile, but not for \"${EXPECT}\":\n${output}")
endif()
message(STATUS "${TARGET} refused as it must be:\n${output}")
