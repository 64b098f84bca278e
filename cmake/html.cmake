# cmake -DINPUT=doc.md -DOUTPUT=doc.html -DCMARK=cmark-gfm -P html.cmake: the
# document as a page any browser opens, for users without a Markdown
# viewer. Links to other documents (x.md) lead to their pages (x.html).
file(READ ${INPUT} text)
string(REGEX REPLACE "\\]\\(([A-Za-z0-9_./-]+)\\.md(#[^)]*)?\\)" "](\\1.html\\2)" text "${text}")
string(REGEX MATCH "(^|\n)# ([^\n]*)" heading "${text}")
set(title "${CMAKE_MATCH_2}")
file(WRITE ${OUTPUT}.md "${text}")
execute_process(COMMAND ${CMARK} --extension table --extension autolink --extension strikethrough ${OUTPUT}.md
                OUTPUT_VARIABLE body RESULT_VARIABLE status)
file(REMOVE ${OUTPUT}.md)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${CMARK} ${INPUT}: ${status}")
endif()
string(REPLACE "&" "&amp;" title "${title}")
string(REPLACE "<" "&lt;" title "${title}")
file(WRITE ${OUTPUT} "<!DOCTYPE html>
<html lang=\"en\">
<head>
<meta charset=\"utf-8\">
<title>${title}</title>
<style>
body { max-width: 52em; margin: 2em auto; padding: 0 1em; font-family: sans-serif; line-height: 1.5; }
table { border-collapse: collapse; } th, td { border: 1px solid #ccc; padding: 0.2em 0.5em; }
pre { background: #f4f4f4; padding: 0.5em; overflow-x: auto; } code { background: #f4f4f4; }
</style>
</head>
<body>
${body}</body>
</html>
")
