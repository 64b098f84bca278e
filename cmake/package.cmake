# What the packages hold, as install components. "plugins": this target's
# deliverables at the top, their tracing twins in tracing/, and the
# documents, as Windows text in the Windows build. "tools": the inspector
# (tools/CMakeLists.txt), with its manual page on Linux. scripts/package.sh
# makes an archive of each target's: a zip for REALbasic users on Windows,
# a tar.gz for plug-in authors on Linux.
#
# A DLL is a runtime file, a .so a library. Nothing links against them: the
# import libraries mingw makes install only when asked for by component.
install(TARGETS ${DELIVERABLE_TARGETS}
        RUNTIME DESTINATION . COMPONENT plugins
        LIBRARY DESTINATION . COMPONENT plugins
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development EXCLUDE_FROM_ALL)
# The tracing twins in a folder of their own, so that they are not installed by mistake.
get_property(TRACING_TARGETS GLOBAL PROPERTY TRACING_TARGETS)
if(TRACING_TARGETS)
  install(TARGETS ${TRACING_TARGETS}
          RUNTIME DESTINATION tracing COMPONENT plugins
          LIBRARY DESTINATION tracing COMPONENT plugins
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}/tracing COMPONENT development EXCLUDE_FROM_ALL)
endif()

# The documents. For Windows with CRLF line ends, so that every editor there
# shows them as text, and LICENSE as LICENSE.txt, so that it opens at all.
set(PACKAGE_DOCUMENTS docs/INSTALL.md docs/reference.md CHANGELOG.md LICENSE)
foreach(document ${PACKAGE_DOCUMENTS})
  set(source ${CMAKE_SOURCE_DIR}/${document})
  if(WIN32)
    get_filename_component(name ${document} NAME)
    if(NOT name MATCHES "\\.")
      string(APPEND name .txt)
    endif()
    file(READ ${source} text)
    string(REPLACE "\n" "\r\n" text "${text}")
    set(source ${CMAKE_BINARY_DIR}/documents/${name})
    file(WRITE ${source} "${text}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${document})
  endif()
  install(FILES ${source} DESTINATION . COMPONENT plugins)
endforeach()

# The package's name, for scripts/package.sh: the project, its version and the target.
if(WIN32)
  set(PACKAGE_TARGET windows)
else()
  set(PACKAGE_TARGET linux)
endif()
file(WRITE ${CMAKE_BINARY_DIR}/package-name.txt "${PROJECT_NAME}-${PROJECT_VERSION}-${PACKAGE_TARGET}\n")
