# `nuvel-host bridge` with a file for its standard input, as a browser test drives it through a pipe: every output
# line is "JS <script>", the page's start comes first (the "params" message, then the fixture's six values), a
# malformed line is dropped, and the page's edit comes back once, after the start. No audio plays: with audio the
# host also hands the edit to the processor, whose change may reach the page a second time, at the next tick.
#   cmake -DHOST=nuvel-host -DBUNDLE=NuvelFixture.vst3 -DINPUT=bridge-input.txt [-DEMULATOR=wine64] -P BridgeStdin.cmake
execute_process(COMMAND ${EMULATOR} ${HOST} bridge ${BUNDLE} --input none
                INPUT_FILE ${INPUT} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status TIMEOUT 120)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nuvel-host bridge ended with ${status}\n${err}")
endif()
if(NOT err MATCHES "dropped by the plug-in: not a page message")
  message(FATAL_ERROR "the malformed line was not reported as dropped:\n${err}")
endif()
string(REPLACE "\r\n" "\n" out "${out}")
string(REGEX MATCHALL "[^\n]+" lines "${out}")
list(LENGTH lines count)
if(count LESS 3)
  message(FATAL_ERROR "too few lines:\n${out}")
endif()
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^JS ")
    message(FATAL_ERROR "a line that is not \"JS <script>\": ${line}")
  endif()
endforeach()
list(GET lines 0 first)
if(NOT first MATCHES "^JS SAMFD\\(-1, [0-9]+, '[A-Za-z0-9+/=]+'\\)$")
  message(FATAL_ERROR "the page's start is not the \"params\" message:\n${out}")
endif()
# Active starts on; the page's edit turns it off, and that comes back once, after the start.
list(FIND lines "JS SPVFD(2, 1.000000)" atStart)
list(FIND lines "JS SPVFD(2, 0.000000)" echoed)
list(FILTER lines INCLUDE REGEX "^JS SPVFD\\(2, 0\\.000000\\)$")
list(LENGTH lines echoes)
if(atStart LESS 1 OR echoed LESS atStart OR NOT echoes EQUAL 1)
  message(FATAL_ERROR "the edit did not come back once after the start:\n${out}")
endif()
