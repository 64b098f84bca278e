# The placeholder generator's target, the same in this build and in the
# generator's own (tools/kit/): the program, with what a release writes
# into every DLL's version resource (cmake/release.cmake), and the
# templates built in when PLACEHOLDER_TEMPLATES_HEADER names them.
include(${CMAKE_CURRENT_LIST_DIR}/unity.cmake)
if(NOT TARGET placeholder)
  set(kit_root ${CMAKE_CURRENT_LIST_DIR}/..)
  add_executable(placeholder ${kit_root}/tools/placeholder.cpp ${kit_root}/tools/dll_writer.cpp
                             ${kit_root}/tools/interface_format.cpp ${kit_root}/tools/interface_reader.cpp
                             ${kit_root}/tools/cpp_generator.cpp ${kit_root}/simhost/declaration.cpp
                             ${kit_root}/simhost/text.cpp)
  target_include_directories(placeholder PRIVATE ${kit_root}/tools ${kit_root}/simhost ${kit_root}/core)
  build_in_units(0 placeholder)
  target_compile_definitions(placeholder PRIVATE
    PLACEHOLDER_VERSION_MAJOR=${PROJECT_VERSION_MAJOR} PLACEHOLDER_VERSION_MINOR=${PROJECT_VERSION_MINOR}
    PLACEHOLDER_VERSION_PATCH=${PROJECT_VERSION_PATCH} PLACEHOLDER_VERSION="${PROJECT_VERSION}"
    PLACEHOLDER_COMPANY="${PLUGIN_COMPANY}" PLACEHOLDER_COPYRIGHT="${PLUGIN_COPYRIGHT}"
    PLACEHOLDER_PRODUCT="${PLUGIN_PRODUCT_NAME}")
  # A program a user runs where nothing of the build machine is, the same
  # bytes from every build of a commit, as the inspector is. On Windows,
  # wmain: the arguments in UTF-16, so that any file name opens.
  if(MINGW)
    target_link_options(placeholder PRIVATE -static -municode -Wl,--no-insert-timestamp -Wl,--strip-debug)
  elseif(CMAKE_SYSTEM_NAME STREQUAL Linux)
    target_link_options(placeholder PRIVATE -Wl,--build-id=none -static-libstdc++ -static-libgcc)
  endif()
  if(PLACEHOLDER_TEMPLATES_HEADER)
    target_sources(placeholder PRIVATE ${PLACEHOLDER_TEMPLATES_HEADER})
    cmake_path(GET PLACEHOLDER_TEMPLATES_HEADER PARENT_PATH folder)
    target_include_directories(placeholder PRIVATE ${folder})
    target_compile_definitions(placeholder PRIVATE PLACEHOLDER_EMBEDDED)
  endif()
endif()
