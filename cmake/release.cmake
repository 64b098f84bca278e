# What the DLLs' version resources say of whose they are, compiled or
# written by the placeholder generator (cmake/placeholder-tool.cmake): the
# holder and the copyright line of LICENSE, so that the two cannot disagree.
get_filename_component(license ${CMAKE_CURRENT_LIST_DIR}/../LICENSE ABSOLUTE)
file(STRINGS ${license} PLUGIN_COPYRIGHT REGEX "^Copyright \\(c\\) " LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright \\(c\\) [0-9]+ " "" PLUGIN_COMPANY "${PLUGIN_COPYRIGHT}")
if(NOT PLUGIN_COPYRIGHT OR PLUGIN_COMPANY STREQUAL PLUGIN_COPYRIGHT)
  message(FATAL_ERROR "LICENSE: no line \"Copyright (c) YEAR HOLDER\"")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${license})
# The product, as Explorer names it in a DLL's properties.
set(PLUGIN_PRODUCT_NAME "REALbasic Plug-ins for Windows")
