# Runs soapcpp2 and fails on any error or warning, so that a mistake in vim25.h stops the build.
# Called by vim25/CMakeLists.txt with -DSOAPCPP2=... -DHEADER=... -DOUT=... -DFLAGS=...;...
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
execute_process(
  COMMAND "${SOAPCPP2}" ${FLAGS} -d "${OUT}" "${HEADER}"
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR output MATCHES "\\*WARNING\\*|There were errors")
  message(FATAL_ERROR "soapcpp2 failed on ${HEADER}:\n${output}")
endif()
