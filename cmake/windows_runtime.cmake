# Copies the DLLs that the Windows programs of the build load at run time
# (Qt5Core, Qt5Network and the MinGW runtime that Qt itself was built
# against) into the folder beside them, where Windows, and Wine, look first.
find_package(Qt5 5.15 COMPONENTS Core Network REQUIRED)
set(_qx768_runtime_dlls)
foreach(_qx768_module Core Network)
  get_target_property(_qx768_qt_dll Qt5::${_qx768_module} IMPORTED_LOCATION_RELEASE)
  list(APPEND _qx768_runtime_dlls ${_qx768_qt_dll})
endforeach()
foreach(_qx768_dll libgcc_s_dw2-1.dll libstdc++-6.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_qx768_dll}
                  OUTPUT_VARIABLE _qx768_path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${_qx768_path}" OR NOT EXISTS "${_qx768_path}")
    message(FATAL_ERROR "MinGW runtime ${_qx768_dll} not found")
  endif()
  list(APPEND _qx768_runtime_dlls ${_qx768_path})
endforeach()
# qx768-poll's MQTT client, where the cache has it (toolchain-windows-i686.cmake).
if(QX768_WINDOWS_MOSQUITTO AND EXISTS "${QX768_WINDOWS_MOSQUITTO}/bin/libmosquitto.dll")
  list(APPEND _qx768_runtime_dlls "${QX768_WINDOWS_MOSQUITTO}/bin/libmosquitto.dll")
endif()
file(COPY ${_qx768_runtime_dlls} DESTINATION ${CMAKE_BINARY_DIR})
