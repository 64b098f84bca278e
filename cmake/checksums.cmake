# Run by CPack once the package's files are staged, before it makes the zip:
# SHA256SUMS of every file shipped, as sha256sum -c reads it (and as
# docs/INSTALL.md tells Windows users to compare with certutil).
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${CPACK_TEMPORARY_DIRECTORY}" "${CPACK_TEMPORARY_DIRECTORY}/*")
list(REMOVE_ITEM files SHA256SUMS)
list(SORT files)
set(sums "")
foreach(file ${files})
  file(SHA256 "${CPACK_TEMPORARY_DIRECTORY}/${file}" hash)
  string(APPEND sums "${hash}  ${file}\n")
endforeach()
file(WRITE "${CPACK_TEMPORARY_DIRECTORY}/SHA256SUMS" "${sums}")
