# The Debian package: `cpack -G DEB` in a build folder makes
# ostrel-qx768_<version>_<arch>.deb from the install rules, installed under
# /usr. Its Depends come from dpkg-shlibdeps (the Qt 5 Core, SerialPort and
# Network runtimes, libmodbus, the C++ runtime); its shlibs file lets other
# packages depend on the library; CPack's postinst and postrm run ldconfig.

include(${CMAKE_CURRENT_LIST_DIR}/install.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${QX768_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${QX768_VENDOR}")
set(CPACK_PACKAGE_CONTACT "Ostrel QX768 driver team <qx768@ostrel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "QX768 PLC communication driver, its reference host and a PLC simulator")
set(CPACK_PACKAGE_DESCRIPTION
  "libostrel_qx768 is the communication driver an HMI runtime loads to talk to
QX768 PLCs over Modbus RTU or the PLC's record framing. qx768-poll is the
reference host: it loads the driver as an HMI does and polls a PLC on a serial
port, over TCP or on the simulator. qx768-sim is a Modbus RTU slave that
simulates the PLC, with fault injection.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS bash-completion)
# A 32-bit build on a 64-bit machine makes the i386 package.
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE i386)
endif()

include(CPack)
