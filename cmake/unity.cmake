# Targets whose sources compile as a few translation units: the headers
# every file includes are parsed, and the templates they share instantiated
# and optimised, once a unit rather than once a file. The tools go whole
# (the JSON and command-line libraries' headers, less than half the
# compiler's time); a library's core and tables, and the tests' program,
# go in units of at most BATCH files, so that a large interface still
# compiles side by side and in bounded memory, and an edited test file
# compiles again with a few others, not all. -DCMAKE_UNITY_BUILD=OFF
# compiles everything file by file (=ON, as CMake has it, makes every other
# target a unity build too).
include_guard(GLOBAL)
# build_in_units(BATCH target...), BATCH 0 for one unit a target.
function(build_in_units batch)
  if(NOT DEFINED CMAKE_UNITY_BUILD OR CMAKE_UNITY_BUILD)
    set_target_properties(${ARGN} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
  endif()
endfunction()
