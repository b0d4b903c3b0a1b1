# Fails when the DLL imports from a DLL outside the expected ones, or a Qt
# symbol outside the allowlist of Qt5Core symbols present since Qt 5.4.
#   -DOBJDUMP=<objdump> -DLIBRARY=<file>, or -DPE_LISTING=<file> (saved `objdump -p` output)
#   -DDLLS=<list, one DLL name a line> -DQT_ALLOWED=<list of Qt5Core symbols, # comments>
# A symbol that is no longer imported is fine; a new one must be checked
# against Qt 5.4's API and added to the list with the reason.
if(PE_LISTING)
  file(READ ${PE_LISTING} table)
  set(LIBRARY ${PE_LISTING})
else()
  execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE table RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "objdump failed on ${LIBRARY}")
  endif()
endif()
string(REPLACE ";" "\\;" table "${table}")
string(REPLACE "\n" ";" lines "${table}")

# "\tDLL Name: Qt5Core.dll", then one "\t<vma>\t <hint>  <name>" line per
# symbol, up to the next blank line.
set(dlls "")
set(qt_symbols "")
set(current "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*DLL Name: (.+)$")
    string(STRIP "${CMAKE_MATCH_1}" current)
    list(APPEND dlls "${current}")
  elseif(current STREQUAL "Qt5Core.dll" AND line MATCHES "^[ \t]*[0-9a-fA-F]+[ \t]+[0-9]+[ \t]+([^ \t]+)")
    list(APPEND qt_symbols "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^[ \t]*$")
    set(current "")
  endif()
endforeach()
if(NOT dlls)
  message(FATAL_ERROR "no import table in ${LIBRARY}")
endif()

file(STRINGS ${DLLS} expected_dlls REGEX "^[^#]")
set(extra_dlls ${dlls})
list(REMOVE_ITEM extra_dlls ${expected_dlls})

file(STRINGS ${QT_ALLOWED} allowed_lines REGEX "^[^#]")
set(allowed "")
foreach(line IN LISTS allowed_lines)
  if(line MATCHES "^([^ \t#]+)")
    list(APPEND allowed "${CMAKE_MATCH_1}")
  endif()
endforeach()
set(extra_symbols ${qt_symbols})
if(allowed)
  list(REMOVE_ITEM extra_symbols ${allowed})
endif()

if(extra_dlls OR extra_symbols)
  string(REPLACE ";" "\n    " extra_symbols "${extra_symbols}")
  message(FATAL_ERROR "imports outside the lists\n  DLLs not expected: ${extra_dlls}\n"
                      "  Qt symbols not in the allowlist:\n    ${extra_symbols}")
endif()
list(LENGTH qt_symbols n)
message(STATUS "imports from ${dlls}; ${n} Qt5Core symbols, all in the allowlist")
