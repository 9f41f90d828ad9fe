# Turns the user's guide into one local HTML page, run as a script:
#   cmake -DCMARK_GFM=/usr/bin/cmark-gfm -DSOURCE=docs -DOUT=DIR -P cmake/GuidePage.cmake
# writes DIR/guide.html from SOURCE/guide.md, and beside it copies of the
# folders the page links to (pictures/, examples/), so DIR can be moved whole.
# Every heading gets the id a reader of the Markdown on a forge would link to:
# lower case, without punctuation, blanks as hyphens.

cmake_minimum_required(VERSION 3.22)

foreach(v CMARK_GFM SOURCE OUT)
  if(NOT DEFINED ${v})
    message(FATAL_ERROR "GuidePage.cmake needs -D${v}=...")
  endif()
endforeach()

execute_process(
  COMMAND "${CMARK_GFM}" --extension table --to html "${SOURCE}/guide.md"
  OUTPUT_VARIABLE body
  RESULT_VARIABLE rc
  ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmark-gfm could not read ${SOURCE}/guide.md: ${err}")
endif()

# CMake lists split at ';', which the page's entities (&amp;) hold.
set(semi "@QUORVEL_SEMICOLON@")
string(REPLACE ";" "${semi}" body "${body}")

string(REGEX MATCHALL "<h[1-6]>[^\n]*</h[1-6]>" headings "${body}")
set(ids)
set(title "")
foreach(h IN LISTS headings)
  string(REGEX REPLACE "^<h([1-6])>.*$" "\\1" level "${h}")
  string(REGEX REPLACE "^<h[1-6]>(.*)</h[1-6]>$" "\\1" inner "${h}")
  string(REGEX REPLACE "<[^>]*>" "" text "${inner}")
  string(REPLACE "${semi}" ";" text "${text}")
  if(title STREQUAL "")
    string(REGEX REPLACE "&[a-z]+;" "" title "${text}")
  endif()
  string(TOLOWER "${text}" id)
  string(REGEX REPLACE "&[a-z0-9#]+;" "" id "${id}")
  string(REGEX REPLACE "[^a-z0-9 _-]" "" id "${id}")
  string(REPLACE " " "-" id "${id}")
  if(id IN_LIST ids)
    message(FATAL_ERROR "Two headings of the guide would both be #${id}: give one another title.")
  endif()
  list(APPEND ids "${id}")
  string(REPLACE "${h}" "<h${level} id=\"${id}\">${inner}</h${level}>" body "${body}")
endforeach()
string(REPLACE "${semi}" ";" body "${body}")

file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
file(WRITE "${OUT}/guide.html" "<!DOCTYPE html>
<html lang=\"en\">
<head>
<meta charset=\"utf-8\">
<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">
<title>${title}</title>
<style>
body { font-family: sans-serif; line-height: 1.5; max-width: 52em; margin: 2em auto; padding: 0 1em; color: #222; }
img { max-width: 100%; height: auto; border: 1px solid #ccc; }
pre { background: #f4f4f4; padding: 0.8em; overflow-x: auto; }
code { background: #f4f4f4; }
table { border-collapse: collapse; }
td, th { border: 1px solid #ccc; padding: 0.2em 0.6em; vertical-align: top; }
h2 { border-bottom: 1px solid #ccc; margin-top: 2em; }
</style>
</head>
<body>
${body}</body>
</html>
")
foreach(dir pictures examples)
  if(IS_DIRECTORY "${SOURCE}/${dir}")
    file(COPY "${SOURCE}/${dir}" DESTINATION "${OUT}")
  endif()
endforeach()
