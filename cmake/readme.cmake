# README.txt of the Windows package, written at build time: the template
# with each deliverable's file and the description the generator read from
# its interface file (description.txt), with CRLF line ends.
# cmake -DTEMPLATE=file -DOUTPUT=file -DPROJECT_NAME=name -DPROJECT_VERSION=version
#       "-DLIBRARIES=Name=folder;..." -P readme.cmake
set(PACKAGE_DLL_NAMES "")
set(PACKAGE_DLL_LINES "")
foreach(library ${LIBRARIES})
  string(REGEX REPLACE "^([^=]*)=(.*)$" "\\1" name "${library}")
  string(REGEX REPLACE "^([^=]*)=(.*)$" "\\2" folder "${library}")
  file(STRINGS ${folder}/description.txt description LIMIT_COUNT 1)
  string(APPEND PACKAGE_DLL_NAMES ", ${name}.dll")
  string(APPEND PACKAGE_DLL_LINES "    ${name}.dll: ${description}\n")
endforeach()
string(SUBSTRING "${PACKAGE_DLL_NAMES}" 2 -1 PACKAGE_DLL_NAMES)
file(READ ${TEMPLATE} text)
string(CONFIGURE "${text}" text @ONLY)
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
