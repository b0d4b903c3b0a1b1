# Copies the DLLs that the Windows programs of the build load at run time
# (Qt5Core and the MinGW runtime that Qt5Core itself was built against) into
# the folder beside them, where Windows, and Wine, look first.
get_target_property(_qx768_qtcore_dll Qt5::Core IMPORTED_LOCATION_RELEASE)
set(_qx768_runtime_dlls ${_qx768_qtcore_dll})
foreach(_qx768_dll libgcc_s_dw2-1.dll libstdc++-6.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_qx768_dll}
                  OUTPUT_VARIABLE _qx768_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${_qx768_path}" OR NOT EXISTS "${_qx768_path}")
    message(FATAL_ERROR "MinGW runtime ${_qx768_dll} not found")
  endif()
  list(APPEND _qx768_runtime_dlls ${_qx768_path})
endforeach()
file(COPY ${_qx768_runtime_dlls} DESTINATION ${CMAKE_BINARY_DIR})
