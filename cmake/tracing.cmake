# The tracing flavour: a twin of a deliverable, from the same sources, whose
# member routines report their calls (core/trace.h). The twins keep their
# deliverable's file name, in a folder of their own.
set(TRACING_DIR ${CMAKE_BINARY_DIR}/tracing)
# Builds every twin.
add_custom_target(tracing)

# Makes a library target of add_plugin report as the tracing build of Name
# (with no name, as the library its data names: the placeholder template).
# On Windows it compiles the DLL entry point itself, in place of the shared
# plugin_entry, so that the entry reports the counts at unload (on Linux a
# destructor does).
function(trace_as target name)
  target_sources(${target} PRIVATE ${CORE_DIR}/trace.cpp)
  target_compile_definitions(${target} PRIVATE PLUGIN_TRACING)
  if(name)
    target_compile_definitions(${target} PRIVATE PLUGIN_NAME="${name}")
  endif()
  if(WIN32)
    get_target_property(libraries ${target} LINK_LIBRARIES)
    list(REMOVE_ITEM libraries plugin_entry)
    set_target_properties(${target} PROPERTIES LINK_LIBRARIES "${libraries}")
    target_sources(${target} PRIVATE ${CORE_DIR}/dll_entry.cpp)
  endif()
endfunction()

# add_tracing_twin(Name DESCRIPTION text SOURCES ...) makes target
# plugin_name_tracing, the file Name, whose version resource has the
# deliverable's description marked as the tracing build.
function(add_tracing_twin name)
  cmake_parse_arguments(ARG "" "DESCRIPTION" "SOURCES" ${ARGN})
  add_plugin(${name}_tracing OUTPUT_NAME ${name} DESCRIPTION "${ARG_DESCRIPTION} (tracing build)"
             SOURCES ${ARG_SOURCES})
  string(TOLOWER plugin_${name}_tracing target)
  trace_as(${target} ${name})
  set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${TRACING_DIR}
                                             RUNTIME_OUTPUT_DIRECTORY ${TRACING_DIR}
                                             ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/tracing)
  set_property(GLOBAL APPEND PROPERTY TRACING_TARGETS ${target})
  add_dependencies(tracing ${target})
endfunction()
