# What the packages hold, as install components. "plugins": this target's
# deliverables, their tracing twins in tracing/, and the documents. "tools":
# the inspector (tools/CMakeLists.txt), with its manual page and bash
# completion on Linux. scripts/package.sh makes an archive of each target's:
# a zip for REALbasic users on Windows, everything in one folder as they
# copy from it, with README.txt saying where each file goes and the
# documents as Windows text and as HTML pages; a tar.gz for plug-in
# authors on Linux, laid out as a prefix: bin/, lib/, share/doc/, share/man/.
#
# A DLL is a runtime file, a .so a library. Nothing links against them: the
# import libraries mingw makes install only when asked for by component.
if(WIN32)
  set(PACKAGE_LIBRARY_DIR .)
  set(PACKAGE_DOCUMENT_DIR .)
else()
  set(PACKAGE_LIBRARY_DIR lib)
  set(PACKAGE_DOCUMENT_DIR ${CMAKE_INSTALL_DOCDIR})
endif()
install(TARGETS ${DELIVERABLE_TARGETS}
        RUNTIME DESTINATION ${PACKAGE_LIBRARY_DIR} COMPONENT plugins
        LIBRARY DESTINATION ${PACKAGE_LIBRARY_DIR} COMPONENT plugins
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development EXCLUDE_FROM_ALL)
# The tracing twins in a folder of their own, so that they are not installed by mistake.
get_property(TRACING_TARGETS GLOBAL PROPERTY TRACING_TARGETS)
if(TRACING_TARGETS)
  install(TARGETS ${TRACING_TARGETS}
          RUNTIME DESTINATION ${PACKAGE_LIBRARY_DIR}/tracing COMPONENT plugins
          LIBRARY DESTINATION ${PACKAGE_LIBRARY_DIR}/tracing COMPONENT plugins
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}/tracing COMPONENT development EXCLUDE_FROM_ALL)
endif()

# The documents. For Windows with CRLF line ends, so that every editor there
# shows them as text, and LICENSE as LICENSE.txt, so that it opens at all;
# the Markdown ones also as HTML pages, which a browser opens, rendered by
# cmark-gfm as a build with the tools runs (the package's: the plug-ins
# alone need nothing but the compiler).
set(PACKAGE_DOCUMENTS docs/INSTALL.md docs/reference.md CHANGELOG.md LICENSE docs/inspector.schema.json)
function(windows_text from to)  # the file with CRLF line ends
  file(READ ${from} text)
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${to} "${text}")
endfunction()
set(pages)
if(WIN32 AND PLUGIN_TOOLS)
  find_program(CMARK_GFM cmark-gfm REQUIRED)
endif()
foreach(document ${PACKAGE_DOCUMENTS})
  set(source ${CMAKE_SOURCE_DIR}/${document})
  if(WIN32)
    get_filename_component(name ${document} NAME)
    if(NOT name MATCHES "\\.")
      string(APPEND name .txt)
    endif()
    windows_text(${source} ${CMAKE_BINARY_DIR}/documents/${name})
    set(source ${CMAKE_BINARY_DIR}/documents/${name})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${document})
    if(CMARK_GFM AND name MATCHES "\\.md$")
      string(REGEX REPLACE "\\.md$" ".html" page ${CMAKE_BINARY_DIR}/documents/${name})
      add_custom_command(OUTPUT ${page}
        COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_SOURCE_DIR}/${document} -DOUTPUT=${page} -DCMARK=${CMARK_GFM}
                -P ${CMAKE_SOURCE_DIR}/cmake/html.cmake
        DEPENDS ${CMAKE_SOURCE_DIR}/${document} ${CMAKE_SOURCE_DIR}/cmake/html.cmake VERBATIM)
      list(APPEND pages ${page})
      install(FILES ${page} DESTINATION . COMPONENT plugins)
    endif()
  endif()
  install(FILES ${source} DESTINATION ${PACKAGE_DOCUMENT_DIR} COMPONENT plugins)
endforeach()
if(pages)
  add_custom_target(document_pages ALL DEPENDS ${pages})
endif()
if(WIN32)
  # What is in the zip and where each file goes, at its top: each
  # deliverable with its description, once the generator has read it.
  set(libraries "")
  set(descriptions "")
  foreach(target ${DELIVERABLE_TARGETS})
    get_target_property(name ${target} OUTPUT_NAME)
    get_target_property(dir ${target} PLUGIN_GENERATED)
    list(APPEND libraries "${name}=${dir}")
    list(APPEND descriptions ${dir}/description.txt)
  endforeach()
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/documents/README.txt
    COMMAND ${CMAKE_COMMAND} -DTEMPLATE=${CMAKE_SOURCE_DIR}/cmake/README.txt.in
            -DOUTPUT=${CMAKE_BINARY_DIR}/documents/README.txt -DPROJECT_NAME=${PROJECT_NAME}
            -DPROJECT_VERSION=${PROJECT_VERSION} "-DLIBRARIES=${libraries}" -P ${CMAKE_SOURCE_DIR}/cmake/readme.cmake
    DEPENDS ${descriptions} ${CMAKE_SOURCE_DIR}/cmake/README.txt.in ${CMAKE_SOURCE_DIR}/cmake/readme.cmake
    COMMENT "The package's README.txt"
    VERBATIM)
  add_custom_target(package_readme ALL DEPENDS ${CMAKE_BINARY_DIR}/documents/README.txt)
  add_dependencies(package_readme deliverable_list)
  install(FILES ${CMAKE_BINARY_DIR}/documents/README.txt DESTINATION . COMPONENT plugins)
endif()

# The package's name, for scripts/package.sh: the project, its version and the target.
if(WIN32)
  set(PACKAGE_TARGET windows)
else()
  set(PACKAGE_TARGET linux)
endif()
file(WRITE ${CMAKE_BINARY_DIR}/package-name.txt "${PROJECT_NAME}-${PROJECT_VERSION}-${PACKAGE_TARGET}\n")
