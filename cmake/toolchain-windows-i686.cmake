# Cross build for 32-bit Windows with MinGW-w64 (posix threads), against the
# QtCore, QtNetwork, libmodbus and GoogleTest that scripts/bootstrap-windows
# builds and caches.
# Tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(QX768_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER /usr/bin/${QX768_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER /usr/bin/${QX768_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER /usr/bin/${QX768_MINGW_TRIPLE}-windres)

# The cached Qt prefix: from the environment (scripts/test sets it), else as
# configured before or given with -D, else the one that
# scripts/bootstrap-windows built last.
set(_qx768_prefix "")
if(DEFINED ENV{QX768_WINDOWS_PREFIX})
  set(_qx768_prefix "$ENV{QX768_WINDOWS_PREFIX}")
elseif(QX768_WINDOWS_PREFIX AND EXISTS "${QX768_WINDOWS_PREFIX}/stamp")
  set(_qx768_prefix "${QX768_WINDOWS_PREFIX}")
else()
  if(DEFINED ENV{QX768_WINDOWS_CACHE})
    set(_qx768_cache "$ENV{QX768_WINDOWS_CACHE}")
  else()
    set(_qx768_cache "$ENV{HOME}/.cache/ostrel-qx768")
  endif()
  if(EXISTS "${_qx768_cache}/current-${QX768_MINGW_TRIPLE}")
    file(STRINGS "${_qx768_cache}/current-${QX768_MINGW_TRIPLE}" _qx768_prefix LIMIT_COUNT 1)
  endif()
endif()
if(NOT _qx768_prefix OR NOT EXISTS "${_qx768_prefix}/stamp")
  message(FATAL_ERROR "No cross-built Qt found: run scripts/bootstrap-windows first")
endif()
if(DEFINED CACHE{QX768_WINDOWS_PREFIX} AND NOT "$CACHE{QX768_WINDOWS_PREFIX}" STREQUAL "${_qx768_prefix}")
  # A new Qt build (another stamp): forget where the old one's packages were.
  foreach(_qx768_dir Qt5_DIR Qt5Core_DIR GTest_DIR)
    unset(${_qx768_dir} CACHE)
  endforeach()
endif()
set(QX768_WINDOWS_PREFIX "${_qx768_prefix}" CACHE PATH "Cross-built Qt and GoogleTest for ${QX768_MINGW_TRIPLE}" FORCE)
# Try-compile projects get the toolchain file again; hand the prefix on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QX768_WINDOWS_PREFIX)

# libmosquitto, in a folder of its own beside Qt's (absent: qx768-poll is
# built without MQTT): from the environment, else the one that
# scripts/bootstrap-windows built last.
set(_qx768_mosquitto "")
if(DEFINED ENV{QX768_WINDOWS_MOSQUITTO})
  set(_qx768_mosquitto "$ENV{QX768_WINDOWS_MOSQUITTO}")
else()
  if(DEFINED ENV{QX768_WINDOWS_CACHE})
    set(_qx768_mosquitto_cache "$ENV{QX768_WINDOWS_CACHE}")
  else()
    set(_qx768_mosquitto_cache "$ENV{HOME}/.cache/ostrel-qx768")
  endif()
  if(EXISTS "${_qx768_mosquitto_cache}/current-mosquitto-${QX768_MINGW_TRIPLE}")
    file(STRINGS "${_qx768_mosquitto_cache}/current-mosquitto-${QX768_MINGW_TRIPLE}" _qx768_mosquitto LIMIT_COUNT 1)
  endif()
endif()
if(_qx768_mosquitto AND NOT EXISTS "${_qx768_mosquitto}/stamp")
  set(_qx768_mosquitto "")
endif()
set(QX768_WINDOWS_MOSQUITTO "${_qx768_mosquitto}" CACHE PATH "Cross-built libmosquitto for ${QX768_MINGW_TRIPLE}" FORCE)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QX768_WINDOWS_MOSQUITTO)

set(CMAKE_FIND_ROOT_PATH /usr/${QX768_MINGW_TRIPLE} ${QX768_WINDOWS_PREFIX} ${QX768_WINDOWS_MOSQUITTO})
# pkg-config finds the cached libmodbus, and nothing of the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} ${QX768_WINDOWS_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every Windows program of the build runs under Wine, headless, in a Wine
# prefix of the build's own (never ~/.wine), with Wine's own debug output off
# and no Mono or Gecko install offered. scripts/test creates the prefix and
# keeps one wineserver running for the whole test run.
find_program(QX768_WINE NAMES wine REQUIRED)
set(QX768_WINEPREFIX ${CMAKE_BINARY_DIR}/wine CACHE PATH "Wine prefix of this build")
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
    WINEPREFIX=${QX768_WINEPREFIX} WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= ${QX768_WINE})
