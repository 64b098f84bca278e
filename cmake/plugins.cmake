# How a deliverable is built: the core plus one plug-in's sources, with no
# exceptions, no RTTI and no C++ runtime, exporting only REALPluginMain.

set(CORE_DIR ${CMAKE_SOURCE_DIR}/core)
set(CORE_SOURCES ${CORE_DIR}/host.cpp ${CORE_DIR}/register.cpp ${CORE_DIR}/memory.cpp)

# No identical-code folding: every routine keeps an address of its own
# (GCC folds at -O2 unless told not to; clang merges no functions unless
# asked, and ld folds none). No unwind tables or function padding: nothing
# unwinds through a placeholder, and most routines are a single ret. No
# debug information, since every library is stripped (and mingw-w64's LTO
# stops on some with an internal error in dwarf2out at -g1).
set(PLUGIN_CODE_OPTIONS -fno-exceptions -fno-rtti -fvisibility=hidden
    -fno-asynchronous-unwind-tables -fno-unwind-tables -falign-functions=1 -g0)
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-fno-ipa-icf PLUGIN_HAVE_NO_IPA_ICF)
if(PLUGIN_HAVE_NO_IPA_ICF)
  list(APPEND PLUGIN_CODE_OPTIONS -fno-ipa-icf)
endif()

# Every library carries nothing of the compiler's runtime: no start-up files,
# only the C library functions it calls and, statically, any compiler helper.
# On Windows the entry point is our own (core/dll_entry.cpp): the runtime's
# would fix up pseudo-relocations, run TLS callbacks and keep atexit tables,
# none of which a library of constant tables needs, inside the host's
# process at every load. On Linux the dynamic loader does all there is to
# do; the start files would only add transactional-memory clone
# registration and an unload-time __cxa_finalize for destructors there are
# none of (a static destructor would now fail to link: no __dso_handle).
if(WIN32)
  add_library(plugin_entry OBJECT EXCLUDE_FROM_ALL ${CORE_DIR}/dll_entry.cpp)
  target_compile_options(plugin_entry PRIVATE ${PLUGIN_CODE_OPTIONS} -O2)
  set(PLUGIN_RUNTIME_LINK plugin_entry -nostdlib -Wl,-e,_PluginDllEntry@12 -lmsvcrt -lkernel32 -lgcc)
else()
  set(PLUGIN_RUNTIME_LINK -nostartfiles)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/release.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/unity.cmake)

# add_plugin(Name SOURCES ... [EXPORTS version-script] [DESCRIPTION text]
#            [DESCRIPTION_FILE header] [OUTPUT_NAME file-name]) makes target
# plugin_name, the file Name unless OUTPUT_NAME says otherwise. With a
# description, the DLL carries a version resource: the project's version,
# the description, the product (PLUGIN_PRODUCT_NAME), the copyright holder
# and line, and the file name. DESCRIPTION_FILE is a header that defines
# PLUGIN_DESCRIPTION as a resource script's string (the placeholder
# generator writes one); DESCRIPTION then follows it.
function(add_plugin name)
  cmake_parse_arguments(ARG "" "EXPORTS;DESCRIPTION;DESCRIPTION_FILE;OUTPUT_NAME" "SOURCES" ${ARGN})
  if(NOT ARG_EXPORTS)
    set(ARG_EXPORTS ${CMAKE_SOURCE_DIR}/cmake/exports.map)
  endif()
  if(NOT ARG_OUTPUT_NAME)
    set(ARG_OUTPUT_NAME ${name})
  endif()
  string(TOLOWER ${name} lower)
  set(target plugin_${lower})
  add_library(${target} SHARED ${CORE_SOURCES} ${ARG_SOURCES})
  # The core and the tables in units (cmake/unity.cmake); the core's files
  # that include windows.h (those trace_as adds too) alone, so that none of
  # its macros reaches a name the generator took from an interface file.
  build_in_units(8 ${target})
  set_source_files_properties(${CORE_DIR}/memory.cpp ${CORE_DIR}/trace.cpp ${CORE_DIR}/dll_entry.cpp PROPERTIES
                              SKIP_UNITY_BUILD_INCLUSION ON)
  target_include_directories(${target} PRIVATE ${CORE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${PLUGIN_CODE_OPTIONS} -O2)
  # Optimised again at link time, so with the same options. For the DLLs
  # without ld's LTO plugin, which crashes in mingw-w64's ld 2.40 when the
  # runtime's start files are left out: the objects carry their code too.
  if(NOT WIN32)
    target_compile_options(${target} PRIVATE -flto)
    target_link_options(${target} PRIVATE ${PLUGIN_CODE_OPTIONS} -O2 -flto)
  else()
    target_compile_options(${target} PRIVATE -flto -ffat-lto-objects)
    target_link_options(${target} PRIVATE ${PLUGIN_CODE_OPTIONS} -O2 -flto -fno-use-linker-plugin)
  endif()
  # Linked by the C driver, so no C++ runtime library comes along.
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME} PREFIX "" LINKER_LANGUAGE C)
  # Shipped as users get it: no symbols beyond the export.
  target_link_options(${target} PRIVATE -static-libgcc -Wl,--no-undefined -s)
  target_link_libraries(${target} PRIVATE ${PLUGIN_RUNTIME_LINK})
  if(WIN32)
    set_target_properties(${target} PROPERTIES SUFFIX .dll)
    # The same bytes from every build: no link time in the headers.
    target_link_options(${target} PRIVATE -Wl,--no-insert-timestamp)
    if(ARG_DESCRIPTION OR ARG_DESCRIPTION_FILE)
      set(PLUGIN_NAME ${ARG_OUTPUT_NAME})
      set(PLUGIN_FILE ${ARG_OUTPUT_NAME}.dll)
      set(PLUGIN_FILE_TYPE 2)
      set(PLUGIN_DESCRIPTION ${ARG_DESCRIPTION})
      set(PLUGIN_DESCRIPTION_INCLUDE "")
      if(ARG_DESCRIPTION_FILE)
        # The script's string becomes "" PLUGIN_DESCRIPTION "DESCRIPTION":
        # the generator's, escaped as it wrote it, then this one.
        set(PLUGIN_DESCRIPTION_INCLUDE "#include \"${ARG_DESCRIPTION_FILE}\"")
        set(PLUGIN_DESCRIPTION "\" PLUGIN_DESCRIPTION \"${ARG_DESCRIPTION}")
      endif()
      configure_file(${CMAKE_SOURCE_DIR}/cmake/version.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc @ONLY)
      # Its own object library, so that the target's sources stay the code,
      # and without the compiler's options, which the resource compiler lacks.
      add_library(${target}_version OBJECT ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc)
      if(ARG_DESCRIPTION_FILE)
        set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${name}.rc PROPERTIES
                                    OBJECT_DEPENDS ${ARG_DESCRIPTION_FILE})
      endif()
      set_property(TARGET ${target}_version PROPERTY COMPILE_OPTIONS "")
      target_link_libraries(${target} PRIVATE ${target}_version)
    endif()
  else()
    set_target_properties(${target} PROPERTIES SUFFIX .so)
    # CMake adds the C++ runtime for the C++ objects; Debian's GCC passes
    # --as-needed, which drops it, and clang does not.
    target_link_options(${target} PRIVATE -Wl,--version-script=${ARG_EXPORTS} -Wl,--as-needed)
  endif()
endfunction()

# Code built only to be run by the tests, never shipped: in the optimised
# configurations -O1 with line tables only, which finds as much for half the
# compiler's time or less.
set(CHECKING_CODE_OPTIONS $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-O1> $<$<CONFIG:RelWithDebInfo>:-g1>)

# Sanitizers for the host side: the simulated host, tools and tests, built
# as checking code, optimised as -Og does: the optimisations of -O1 (what
# AddressSanitizer advises) that keep the code as written, for two thirds
# of the compiler's time under the sanitizers. The same code at the build's
# own options runs under valgrind (scripts/memcheck.sh).
function(sanitize target)
  if(PLUGIN_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
                           ${CHECKING_CODE_OPTIONS} $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-Og>)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()
