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
# Each heading gets the id GitHub gives it, so that the documents' links
# within themselves (#nsimageqvx) lead somewhere: the text without tags,
# in lower case, with spaces as hyphens and other punctuation left out.
string(REGEX MATCHALL "<h[1-6]>[^\n]*</h[1-6]>" headings "${body}")
foreach(heading ${headings})
  string(REGEX REPLACE "^<h([1-6])>(.*)</h[1-6]>$" "\\1" level "${heading}")
  string(REGEX REPLACE "^<h[1-6]>(.*)</h[1-6]>$" "\\1" inner "${heading}")
  string(REGEX REPLACE "<[^>]*>" "" slug "${inner}")
  string(REGEX REPLACE "&[a-z]+;" "" slug "${slug}")
  string(TOLOWER "${slug}" slug)
  string(REGEX REPLACE "[^a-z0-9 _-]" "" slug "${slug}")
  string(REPLACE " " "-" slug "${slug}")
  string(REPLACE "${heading}" "<h${level} id=\"${slug}\">${inner}</h${level}>" body "${body}")
endforeach()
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
