# The placeholder generator as a build runs it (--sources) and as a user
# does (a DLL), over the faulty interface files of interfaces/faulty.txt:
# each gives exit status 1, its "FILE:LINE: message" and no output, even
# where an earlier run left some. Usage errors give 2; a sound file gives
# the three sources and, with WRITES_DLLS (where the generator holds the
# template), the DLL, the same bytes at every run, and nothing else.
# cmake -DGENERATOR=program;... -DSOURCE=dir -DWORK=dir [-DWRITES_DLLS=ON] -P placeholder_errors.cmake
# Quoted texts are texts, not names of variables ("name" is a case).
cmake_policy(SET CMP0054 NEW)
set(failures 0)
macro(failed what)
  message(SEND_ERROR "${what}")
  math(EXPR failures "${failures} + 1")
endmacro()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(STRINGS ${SOURCE}/faulty.txt lines)
set(name "")
set(cases "")
foreach(line IN LISTS lines)
  if(line MATCHES "^== ([a-z_]+) ([0-9]+) (.*)$")
    set(name ${CMAKE_MATCH_1})
    list(APPEND cases ${name})
    set(line_${name} ${CMAKE_MATCH_2})
    set(message_${name} "${CMAKE_MATCH_3}")
    set(text_${name} "")
  elseif(name)
    string(APPEND text_${name} "${line}\n")
  endif()
endforeach()

# As the build runs it, one file at a time.
foreach(name IN LISTS cases)
  set(file ${WORK}/${name}.interface)
  file(WRITE ${file} "${text_${name}}")
  file(WRITE ${WORK}/${name}/tables-1.cpp "// from an earlier run\n")
  execute_process(COMMAND ${GENERATOR} ${file} --sources -o ${WORK}/${name} --name ${name}
                  RESULT_VARIABLE status ERROR_VARIABLE err OUTPUT_VARIABLE out)
  if(NOT status EQUAL 1)
    failed("${name}: exit status ${status}, not 1")
  endif()
  string(FIND "${err}" "${name}.interface:${line_${name}}: " where)
  string(FIND "${err}" "${message_${name}}" what)
  if(where EQUAL -1 OR what EQUAL -1)
    failed("${name}: no \"${name}.interface:${line_${name}}: ...${message_${name}}\" in: ${err}")
  endif()
  if(EXISTS ${WORK}/${name}/tables-1.cpp)
    failed("${name}: an output was left")
  endif()
  if(NOT out STREQUAL "")
    failed("${name}: printed on standard output: ${out}")
  endif()
endforeach()

# A folder given as the file: said so, and nothing written.
execute_process(COMMAND ${GENERATOR} ${SOURCE} --sources -o ${WORK}/folder RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 1 OR NOT err MATCHES "is a folder, not an interface file" OR EXISTS ${WORK}/folder)
  failed("a folder: ${status} ${err}")
endif()

# As a user runs it, all the files at once into one folder, where an
# earlier run left each one's DLL: the same messages, and no DLL left. The
# one case of --name is the build's alone.
set(files)
foreach(name IN LISTS cases)
  if(NOT name STREQUAL "name")
    list(APPEND files ${WORK}/${name}.interface)
    file(WRITE ${WORK}/dlls/${name}.dll "from an earlier run")
  endif()
endforeach()
execute_process(COMMAND ${GENERATOR} ${files} ${SOURCE}/Everything.interface -o ${WORK}/dlls
                RESULT_VARIABLE status ERROR_VARIABLE err OUTPUT_VARIABLE out)
if(NOT status EQUAL 1 OR NOT out STREQUAL "")
  failed("the faulty files as DLLs: exit status ${status}, not 1, or printed ${out}")
endif()
foreach(name IN LISTS cases)
  if(name STREQUAL "name")
    continue()
  endif()
  string(FIND "${err}" "${name}.interface:${line_${name}}: " where)
  string(FIND "${err}" "${message_${name}}" what)
  if(where EQUAL -1 OR what EQUAL -1)
    failed("${name} as a DLL: no \"${name}.interface:${line_${name}}: ...${message_${name}}\" in: ${err}")
  endif()
endforeach()
file(GLOB left ${WORK}/dlls/*)
if(left)
  failed("the faulty files as DLLs: left ${left}")
endif()

foreach(arguments "" "--bogus" "${SOURCE}/Everything.interface;--sources" "-o"
                  "${SOURCE}/Everything.interface;--sources;--tracing;-o;${WORK}"
                  "${SOURCE}/Everything.interface;--files;2")
  execute_process(COMMAND ${GENERATOR} ${arguments} RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 2 OR NOT err MATCHES "^placeholder: ")
    failed("\"${arguments}\": exit status ${status}, not 2: ${err}")
  endif()
endforeach()
execute_process(COMMAND ${GENERATOR} --help RESULT_VARIABLE status OUTPUT_VARIABLE out)
if(NOT status EQUAL 0 OR NOT out MATCHES "^usage: placeholder")
  failed("--help: ${status} ${out}")
endif()

execute_process(COMMAND ${GENERATOR} ${SOURCE}/Everything.interface --sources -o ${WORK}/sound --name Everything
                RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  failed("a sound file: ${status} ${err}")
endif()
foreach(output tables-1.cpp classes.h plugin.cpp routines.h routine_shapes.def)
  if(NOT EXISTS ${WORK}/sound/${output})
    failed("a sound file: no ${output}")
  endif()
endforeach()
# Files by any name: a folder and a file named in other scripts than Latin
# (on Windows, through the wide API), the message naming the file as given.
set(unicode "${WORK}/ünï 日本")
file(WRITE "${unicode}/Évé.interface" "${text_unparsable}")
execute_process(COMMAND ${GENERATOR} "${unicode}/Évé.interface" -o "${unicode}/δ out"
                RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 1 OR NOT err MATCHES "ünï 日本/Évé.interface:${line_unparsable}: ")
  failed("a file named in other scripts: ${status} ${err}")
endif()
if(WRITES_DLLS)
  file(COPY_FILE ${SOURCE}/Everything.interface "${unicode}/Évé.interface")
  execute_process(COMMAND ${GENERATOR} "${unicode}/Évé.interface" -o "${unicode}/δ out"
                  RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR NOT EXISTS "${unicode}/δ out/Everything.dll")
    failed("a file named in other scripts, as a DLL: ${status} ${err}")
  endif()
endif()

# A routine of the plug-in's own needs its C++, so a compiler: refused as a
# DLL, at its line, and an earlier run's DLL removed.
file(WRITE ${WORK}/routined.interface "library Routined\nclass A\n  method Save As Boolean | routine save\n")
file(WRITE ${WORK}/routined/Routined.dll "from an earlier run")
execute_process(COMMAND ${GENERATOR} ${WORK}/routined.interface -o ${WORK}/routined
                RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 1 OR NOT err MATCHES "routined.interface:3: the routine save is the plug-in's own C\\+\\+: build it with --sources"
   OR EXISTS ${WORK}/routined/Routined.dll)
  failed("a routine as a DLL: ${status} ${err}")
endif()

# Two files of one library: the second is refused at its library line.
file(WRITE ${WORK}/again.interface "# the same library\nlibrary Everything\n")
execute_process(COMMAND ${GENERATOR} ${SOURCE}/Everything.interface ${WORK}/again.interface -o ${WORK}/twice
                RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 1 OR NOT err MATCHES "again.interface:2: the library Everything is also [^\n]*Everything.interface's"
   OR EXISTS ${WORK}/twice)
  failed("two files of one library: ${status} ${err}")
endif()

# A template that is none: one line saying so, and nothing written.
execute_process(COMMAND ${GENERATOR} ${SOURCE}/Everything.interface -o ${WORK}/no-template
                --template ${SOURCE}/Everything.interface RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 1 OR NOT err MATCHES "^placeholder: [^\n]*Everything.interface: the template is no DLL\n$"
   OR EXISTS ${WORK}/no-template/Everything.dll)
  failed("a template that is none: ${status} ${err}")
endif()
if(WRITES_DLLS)
  foreach(run 1 2)
    execute_process(COMMAND ${GENERATOR} ${SOURCE}/Everything.interface -o ${WORK}/dll-${run}
                    RESULT_VARIABLE status ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
      failed("a sound file as a DLL: ${status} ${err}")
    endif()
    file(GLOB files RELATIVE ${WORK}/dll-${run} ${WORK}/dll-${run}/*)
    if(NOT files STREQUAL "Everything.dll")
      failed("a sound file as a DLL: the folder holds ${files}, not Everything.dll alone")
    endif()
  endforeach()
  file(SHA256 ${WORK}/dll-1/Everything.dll first)
  file(SHA256 ${WORK}/dll-2/Everything.dll second)
  if(NOT first STREQUAL second)
    failed("a sound file as a DLL: two runs wrote different bytes")
  endif()
endif()
list(LENGTH cases count)
message(STATUS "${count} faulty files")
if(failures)
  message(FATAL_ERROR "${failures} failed")
endif()
