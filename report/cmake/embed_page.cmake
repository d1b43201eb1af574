# Combines the page's sources into one HTML template and writes it as a C++
# source (a byte array). Run as a script:
#   cmake -DPAGE_DIR=... -DOUTPUT=... -P embed_page.cmake
# Every <link rel="stylesheet" href="F"> and <script src="F"></script> of
# index.html is replaced by the file's contents; any other reference to an
# outside file fails the build, since the page must make no request.
foreach(var PAGE_DIR OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_page.cmake: ${var} is not set")
  endif()
endforeach()

file(READ "${PAGE_DIR}/index.html" page)

# Only the four files inlined below may be referred to.
set(rest "${page}")
foreach(ref "node_modules/uplot/dist/uPlot.min.css" "style.css")
  string(REPLACE "<link rel=\"stylesheet\" href=\"${ref}\">" "" rest "${rest}")
endforeach()
foreach(ref "node_modules/uplot/dist/uPlot.iife.min.js" "app.js")
  string(REPLACE "<script src=\"${ref}\"></script>" "" rest "${rest}")
endforeach()
string(REGEX MATCH "(src=|href=|srcset=|@import|url\\()[^>]*" outside "${rest}")
if(outside)
  message(FATAL_ERROR "index.html refers to an outside file (${outside}); the page may only use inlined files")
endif()

function(inline_file kind ref)
  set(path "${PAGE_DIR}/${ref}")
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "${path} is missing: run `bash scripts/install-page-packages.sh` (npm ci in report/page)")
  endif()
  file(READ "${path}" body)
  string(TOLOWER "${body}" lower)
  string(FIND "${lower}" "</${kind}" closing)
  if(NOT closing EQUAL -1)
    message(FATAL_ERROR "${path} contains </${kind}, which would end its element early")
  endif()
  if(kind STREQUAL "style")
    set(tag "<link rel=\"stylesheet\" href=\"${ref}\">")
  else()
    set(tag "<script src=\"${ref}\"></script>")
  endif()
  string(FIND "${page}" "${tag}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "index.html has no ${tag}")
  endif()
  string(REPLACE "${tag}" "<${kind}>\n${body}\n</${kind}>" page "${page}")
  set(page "${page}" PARENT_SCOPE)
endfunction()

inline_file(style "node_modules/uplot/dist/uPlot.min.css")
inline_file(style "style.css")
inline_file(script "node_modules/uplot/dist/uPlot.iife.min.js")
inline_file(script "app.js")

string(FIND "${page}" "<!--report-data-->" marker)
if(marker EQUAL -1)
  message(FATAL_ERROR "index.html has no <!--report-data--> marker")
endif()

file(WRITE "${OUTPUT}.html" "${page}")
file(READ "${OUTPUT}.html" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from report/page by report/cmake/embed_page.cmake: do not edit.\n"
  "#include \"page_template.h\"\n\n"
  "namespace g729::report_internal {\n\n"
  "const char kPageTemplate[] = {${bytes}'\\0'};\n"
  "const size_t kPageTemplateSize = ${size};\n\n"
  "}  // namespace g729::report_internal\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
