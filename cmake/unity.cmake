# The tools compile as one translation unit a target: the headers of the
# JSON and command-line libraries and of the standard library are parsed,
# and their templates instantiated and optimised, once rather than in
# every file, for less than half the compiler's time. -DCMAKE_UNITY_BUILD=OFF
# compiles them file by file (=ON, as CMake has it, makes every target a
# unity build).
include_guard(GLOBAL)
function(build_as_one_unit)
  if(NOT DEFINED CMAKE_UNITY_BUILD OR CMAKE_UNITY_BUILD)
    set_target_properties(${ARGN} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  endif()
endfunction()
