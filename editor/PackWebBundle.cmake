# Packs page files into a C++ source (run by nuvel_add_web_bundle at build time):
#   cmake -DLIST=<file list> -DOUTPUT=<source> -DNAME=<bundle name> [-DSYMBOL=<function>] -P PackWebBundle.cmake
# The list holds two lines per file: its path in the bundle, then its path on disk. The hash is the first 16
# hexadecimal digits of a SHA-256 over every entry's path, size and SHA-256, in list order: the same files
# give the same hash in every build, and any change of a path or a byte gives another.
cmake_minimum_required(VERSION 3.25)
foreach(var LIST OUTPUT NAME)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "PackWebBundle: ${var} is not set")
  endif()
endforeach()

file(STRINGS ${LIST} lines)
list(LENGTH lines numLines)
math(EXPR odd "${numLines} % 2")
if(odd)
  message(FATAL_ERROR "PackWebBundle: ${LIST} is not a list of path pairs")
endif()

set(arrays "")
set(entries "")
set(digest_input "")
set(index 0)
set(count 0)
while(index LESS numLines)
  list(GET lines ${index} rel)
  math(EXPR next "${index} + 1")
  list(GET lines ${next} file)
  math(EXPR index "${index} + 2")

  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  file(SHA256 ${file} fileDigest)
  string(APPEND digest_input "${rel}\n${size}\n${fileDigest}\n")

  if(size EQUAL 0)
    string(APPEND arrays "const unsigned char kFile${count}[1] = {0};\n")
  else()
    # 32 bytes per line.
    string(REGEX REPLACE "([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f])"
           "\\1\n" hex "${hex}")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(APPEND arrays "const unsigned char kFile${count}[] = {\n${bytes}};\n")
  endif()
  string(REPLACE "\\" "\\\\" literal "${rel}")
  string(REPLACE "\"" "\\\"" literal "${literal}")
  string(APPEND entries "    {\"${literal}\", kFile${count}, ${size}u},\n")
  math(EXPR count "${count} + 1")
endwhile()

string(SHA256 digest "${digest_input}")
string(SUBSTRING "${digest}" 0 16 hash)
string(TOLOWER "${hash}" hash)

if(count EQUAL 0)
  set(entry_table "")
  set(entry_pointer "nullptr")
else()
  set(entry_table "const nuvel::winview::WebUiFile kEntries[] = {\n${entries}};\n")
  set(entry_pointer "kEntries")
endif()

if(SYMBOL)
  set(exposure "} // namespace\n\nconst nuvel::winview::WebUiBundle& ${SYMBOL}() { return kBundle; }\n")
else()
  set(exposure "const bool kRegistered = nuvel::winview::RegisterWebUiBundle(kBundle);\n\n} // namespace\n")
endif()

set(text "// Page files of ${NAME}, packed by PackWebBundle.cmake: ${count} files, hash ${hash}. Generated; do not edit.
#include \"editor/WebUiBundle.h\"

namespace {

${arrays}
${entry_table}
const nuvel::winview::WebUiBundle kBundle{\"${NAME}\", \"${hash}\", ${entry_pointer}, ${count}u};
${exposure}")

set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
