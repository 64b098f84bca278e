# cmake -DDIR=FOLDER -P checksums.cmake: FOLDER/SHA256SUMS with the checksum
# of every other file in FOLDER, in the order of their paths, as
# sha256sum -c reads it (and as docs/INSTALL.md compares it with
# PowerShell's Get-FileHash).
if(NOT IS_DIRECTORY "${DIR}")
  message(FATAL_ERROR "checksums.cmake: give -DDIR=FOLDER")
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${DIR}" "${DIR}/*")
list(REMOVE_ITEM files SHA256SUMS)
list(SORT files)
set(sums "")
foreach(file ${files})
  file(SHA256 "${DIR}/${file}" hash)
  string(APPEND sums "${hash}  ${file}\n")
endforeach()
file(WRITE "${DIR}/SHA256SUMS" "${sums}")
