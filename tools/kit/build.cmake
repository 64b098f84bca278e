# Builds the placeholder generator alone into build/kit/ (or -DBUILD=dir):
# cmake -P tools/kit/build.cmake
if(NOT BUILD)
  set(BUILD ${CMAKE_CURRENT_LIST_DIR}/../../build/kit)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR} -B ${BUILD} RESULT_VARIABLE status)
if(status EQUAL 0)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --config Release RESULT_VARIABLE status)
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the placeholder generator did not build")
endif()
message(STATUS "built the placeholder generator in ${BUILD}")
