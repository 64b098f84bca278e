# What a REALbasic user receives: this target's deliverables and their
# tracing twins, the interface reference and the install guide, as component
# "plugins". The Windows build installs the DLLs into windows/ and the twins
# into windows/tracing/, the Linux build the .so files into linux/ and
# linux/tracing/; scripts/package.sh puts both builds into one zip.
if(WIN32)
  set(PLUGIN_INSTALL_DIR windows)
else()
  set(PLUGIN_INSTALL_DIR linux)
endif()
# A DLL is a runtime file, a .so a library. Nothing links against them: the
# import libraries mingw makes install only when asked for by component.
install(TARGETS ${DELIVERABLE_TARGETS}
        RUNTIME DESTINATION ${PLUGIN_INSTALL_DIR} COMPONENT plugins
        LIBRARY DESTINATION ${PLUGIN_INSTALL_DIR} COMPONENT plugins
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development EXCLUDE_FROM_ALL)
# The tracing twins in a folder of their own, so that they are not installed by mistake.
get_property(TRACING_TARGETS GLOBAL PROPERTY TRACING_TARGETS)
if(TRACING_TARGETS)
  install(TARGETS ${TRACING_TARGETS}
          RUNTIME DESTINATION ${PLUGIN_INSTALL_DIR}/tracing COMPONENT plugins
          LIBRARY DESTINATION ${PLUGIN_INSTALL_DIR}/tracing COMPONENT plugins
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}/tracing COMPONENT development EXCLUDE_FROM_ALL)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/docs/INSTALL.md ${CMAKE_SOURCE_DIR}/docs/reference.md DESTINATION . COMPONENT plugins)

set(CPACK_PACKAGE_NAME RealbasicPlugins)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "REALbasic plug-ins")
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};plugins;/")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/checksums.cmake)
include(CPack)
