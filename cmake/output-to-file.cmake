# cmake -DOUTPUT=file -DCOMMAND=program;arg;... -P output-to-file.cmake
# runs the command with its standard output into the file: through a
# temporary, renamed once the command succeeded, so that a failed run leaves
# no file behind.
execute_process(COMMAND ${COMMAND} OUTPUT_FILE ${OUTPUT}.tmp RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT}.tmp ${OUTPUT})
  message(FATAL_ERROR "${COMMAND}: ${status}")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
