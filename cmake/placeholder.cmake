# Placeholder libraries from interface files: the generator, and
# add_placeholder_plugin, which builds what it writes as add_plugin builds
# a deliverable.
#
# The generator is a program of this build's target. In the windows preset
# it is a Windows program, run at build time through the Wine runner that
# also runs the tests (CMAKE_CROSSCOMPILING_EMULATOR): one generator for both
# targets, built with the same compiler and options as everything else, and
# no second, native tool chain to find and keep in step.
#
# It writes DLLs onto the placeholder template, the core without classes
# of its own (tools/template/), built here like a deliverable, with its
# tracing flavour: PlaceholderTemplate.dll in bin/ and bin/tracing/. In the
# windows preset both are built into the generator; elsewhere it takes them
# from beside itself, or from --template.
set(PLACEHOLDER_DIR ${CMAKE_CURRENT_LIST_DIR}/..)
if(WIN32 AND NOT TARGET plugin_placeholdertemplate)
  set(template_source ${PLACEHOLDER_DIR}/tools/template/template.cpp)
  add_plugin(PlaceholderTemplate SOURCES ${template_source})
  add_plugin(PlaceholderTemplate_tracing OUTPUT_NAME PlaceholderTemplate SOURCES ${template_source})
  trace_as(plugin_placeholdertemplate_tracing "")
  # No padding before jump targets inside the start routine, where the
  # first class's path would run through it: its loop serves any number of
  # classes, and most libraries have few. File by file, as that routine was
  # laid out and measured.
  foreach(target plugin_placeholdertemplate plugin_placeholdertemplate_tracing)
    target_compile_options(${target} PRIVATE -falign-jumps=1 -falign-loops=1 -falign-labels=1)
    target_link_options(${target} PRIVATE -falign-jumps=1 -falign-loops=1 -falign-labels=1)
    set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
  endforeach()
  set_target_properties(plugin_placeholdertemplate_tracing PROPERTIES
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/tracing
                        ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/template-tracing)
  set(PLACEHOLDER_TEMPLATES $<TARGET_FILE:plugin_placeholdertemplate>
                            $<TARGET_FILE:plugin_placeholdertemplate_tracing>)
  set(PLACEHOLDER_TEMPLATES_HEADER ${CMAKE_BINARY_DIR}/generated/placeholder/placeholder_templates.h)
  add_custom_command(OUTPUT ${PLACEHOLDER_TEMPLATES_HEADER}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${PLACEHOLDER_TEMPLATES_HEADER} "-DNAMES=kTemplate;kTracingTemplate"
            "-DFILES=$<JOIN:${PLACEHOLDER_TEMPLATES},;>" -P ${PLACEHOLDER_DIR}/cmake/embed.cmake
    DEPENDS plugin_placeholdertemplate plugin_placeholdertemplate_tracing ${PLACEHOLDER_DIR}/cmake/embed.cmake
    COMMENT "Building the placeholder templates into the generator"
    VERBATIM)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/placeholder-tool.cmake)
if(CMAKE_CROSSCOMPILING)
  set(PLACEHOLDER_RUN ${CMAKE_COMMAND} -E env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix
      ${CMAKE_CROSSCOMPILING_EMULATOR})
else()
  set(PLACEHOLDER_RUN)
endif()

# The warning for a function defined with no declaration before it: GCC
# names it so in C++, clang only as a missing prototype.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(PLACEHOLDER_UNDECLARED_WARNING -Wmissing-prototypes)
else()
  set(PLACEHOLDER_UNDECLARED_WARNING -Wmissing-declarations)
endif()

# add_placeholder_plugin(Name INTERFACE file [SOURCES ...] [OUTPUT_NAME file-name]
#                        [OUTPUT_DIRECTORY dir] [TRACING_DIRECTORY dir] [NO_TRACING_TWIN])
# generates the tables and start routine of the interface file at build time
# and builds them with add_plugin into target plugin_name (the file Name, or
# OUTPUT_NAME, which must be the interface's library), with the version
# resource's description as the generator writes it, and its tracing
# twin plugin_name_tracing when the build makes twins. SOURCES hold the
# routines the file names (`| routine NAME`), which include "routines.h".
# OUTPUT_DIRECTORY (default: the programs' bin/) and TRACING_DIRECTORY
# (default: the twins' tracing/) say where the two go; NO_TRACING_TWIN leaves
# the twin out.
function(add_placeholder_plugin name)
  cmake_parse_arguments(ARG "NO_TRACING_TWIN" "INTERFACE;OUTPUT_NAME;OUTPUT_DIRECTORY;TRACING_DIRECTORY" "SOURCES"
                        ${ARGN})
  if(NOT ARG_INTERFACE)
    message(FATAL_ERROR "add_placeholder_plugin(${name}): INTERFACE file needed")
  endif()
  cmake_path(ABSOLUTE_PATH ARG_INTERFACE BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT ARG_OUTPUT_NAME)
    set(ARG_OUTPUT_NAME ${name})
  endif()
  string(TOLOWER ${name} lower)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/placeholder/${lower})
  # The classes' tables in one source per 32 KiB of the file (about 600
  # members), so that a large interface compiles side by side and each
  # source in bounded memory; one for a file the build itself writes. The
  # file's size is all CMake takes of it: everything else the build needs
  # comes from the generator.
  set(files 1)
  if(EXISTS ${ARG_INTERFACE})
    file(SIZE ${ARG_INTERFACE} bytes)
    math(EXPR files "(${bytes} + 32767) / 32768")
    if(files LESS 1)
      set(files 1)
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_INTERFACE})
  endif()
  set(sources ${dir}/plugin.cpp)
  foreach(i RANGE 1 ${files})
    list(APPEND sources ${dir}/tables-${i}.cpp)
  endforeach()
  set(headers ${dir}/classes.h ${dir}/description.h ${dir}/routines.h ${dir}/routine_shapes.def
              ${dir}/description.txt ${dir}/classes.inc)
  # Declarations may name the classes of the libraries built before it
  # (the deliverables, as Rostavo's name Faultra's), without a warning.
  get_property(known GLOBAL PROPERTY PLACEHOLDER_KNOWN_INTERFACES)
  set(knows ${known})
  list(TRANSFORM knows PREPEND "--knows;")
  add_custom_command(
    OUTPUT ${sources} ${headers}
    COMMAND ${PLACEHOLDER_RUN} $<TARGET_FILE:placeholder> ${ARG_INTERFACE} --sources -o ${dir} --name ${ARG_OUTPUT_NAME}
            --files ${files} ${knows}
    DEPENDS placeholder ${ARG_INTERFACE} ${known}
    COMMENT "Generating the placeholder tables of ${ARG_OUTPUT_NAME}"
    VERBATIM)
  # The one target that writes them: the library and its twin both compile
  # them, and with make each would otherwise run the generator itself.
  add_custom_target(plugin_${lower}_tables DEPENDS ${sources} ${headers})
  set(description DESCRIPTION_FILE ${dir}/description.h)
  list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ REGEX "^[^/]")
  # A routine defined with another shape than routines.h declares is an
  # overload of none: said at its definition, before the link misses the
  # declared one.
  set_property(SOURCE ${ARG_SOURCES} APPEND PROPERTY COMPILE_OPTIONS ${PLACEHOLDER_UNDECLARED_WARNING})
  list(APPEND sources ${ARG_SOURCES})
  add_plugin(${name} OUTPUT_NAME ${ARG_OUTPUT_NAME} ${description} SOURCES ${sources})
  target_include_directories(plugin_${lower} PRIVATE ${dir})
  add_dependencies(plugin_${lower} plugin_${lower}_tables)
  # The version resource includes the description: its object library waits
  # for the same maker (with make it would otherwise run the generator, and
  # what makes the interface, itself).
  if(TARGET plugin_${lower}_version)
    add_dependencies(plugin_${lower}_version plugin_${lower}_tables)
  endif()
  # What the generator says of the file, for the build: its description
  # (description.txt) and its classes (classes.inc) are in PLUGIN_GENERATED,
  # once PLUGIN_TABLES has run.
  set_target_properties(plugin_${lower} PROPERTIES PLUGIN_SOURCES "${sources}" PLUGIN_GENERATED ${dir}
                                                   PLUGIN_TABLES plugin_${lower}_tables)
  # mingw-w64's LTO, split into partitions, reads back some of thousands of
  # placeholders' sections twice and fails ("two or more sections for"), and
  # elsewhere GCC warns that it compiles them one after another; placeholders
  # have nothing to gain from parallel partitions (clang makes none).
  include(CheckCXXCompilerFlag)
  check_cxx_compiler_flag(-flto-partition=none PLUGIN_HAVE_LTO_PARTITION)
  if(PLUGIN_HAVE_LTO_PARTITION)
    set(one_partition -flto-partition=none)
    target_link_options(plugin_${lower} PRIVATE ${one_partition})
  endif()
  if(ARG_OUTPUT_DIRECTORY)
    set_target_properties(plugin_${lower} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY}
                                                     RUNTIME_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY})
  endif()
  if(PLUGIN_TRACING_TWINS AND NOT ARG_NO_TRACING_TWIN)
    add_plugin(${name}_tracing OUTPUT_NAME ${ARG_OUTPUT_NAME} ${description} DESCRIPTION " (tracing build)"
               SOURCES ${sources})
    trace_as(plugin_${lower}_tracing ${ARG_OUTPUT_NAME})
    target_include_directories(plugin_${lower}_tracing PRIVATE ${dir})
    add_dependencies(plugin_${lower}_tracing plugin_${lower}_tables)
    if(TARGET plugin_${lower}_tracing_version)
      add_dependencies(plugin_${lower}_tracing_version plugin_${lower}_tables)
    endif()
    target_link_options(plugin_${lower}_tracing PRIVATE ${one_partition})
    if(NOT ARG_TRACING_DIRECTORY)
      set(ARG_TRACING_DIRECTORY ${TRACING_DIR})
    endif()
    set_target_properties(plugin_${lower}_tracing PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${ARG_TRACING_DIRECTORY}
                                                             RUNTIME_OUTPUT_DIRECTORY ${ARG_TRACING_DIRECTORY}
                                                             ARCHIVE_OUTPUT_DIRECTORY ${dir}/tracing)
  endif()
endfunction()

# Lets `copy`, a library built from the PLUGIN_SOURCES of the placeholder
# library target `original` (a copy for the tests), find what the generator
# wrote for it, once it is written.
function(use_generated_sources copy original)
  get_target_property(dir ${original} PLUGIN_GENERATED)
  get_target_property(tables ${original} PLUGIN_TABLES)
  target_include_directories(${copy} PRIVATE ${dir})
  add_dependencies(${copy} ${tables})
endfunction()

# In the packages, beside the inspector: the generator, and the templates
# as files beside it (tracing/ for the tracing flavour), which the Windows
# generator also holds within. The Linux package's templates are the
# Windows build's, copied in by scripts/package.sh.
if(PLUGIN_TOOLS)
  if(WIN32)
    install(TARGETS placeholder RUNTIME DESTINATION . COMPONENT tools EXCLUDE_FROM_ALL)
    install(FILES $<TARGET_FILE:plugin_placeholdertemplate> DESTINATION . COMPONENT tools EXCLUDE_FROM_ALL)
    install(FILES $<TARGET_FILE:plugin_placeholdertemplate_tracing> DESTINATION tracing COMPONENT tools
            EXCLUDE_FROM_ALL)
  else()
    install(TARGETS placeholder COMPONENT tools EXCLUDE_FROM_ALL)
  endif()
endif()
