# What an installation holds besides the targets' own rules (the library with
# its soname links, records.h, the two programs): a manual page and a bash
# completion for each program, the examples, the README and the documents
# it links to. After an install
# into a system prefix the loader's cache is refreshed, so that the library is
# found by its soname at once.

set(QX768_PACKAGE_NAME ostrel-qx768)
set(QX768_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${QX768_PACKAGE_NAME})

install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${QX768_INSTALL_DOCDIR}/examples)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${QX768_INSTALL_DOCDIR})
# The README is a landing page: the pages it links to go beside it.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${QX768_INSTALL_DOCDIR}/docs)

if(QX768_BUILD_TOOLS)
  # Manual pages are written in scdoc and installed compressed, as Debian
  # keeps them. Without scdoc the build goes on without them.
  find_program(QX768_SCDOC scdoc)
  find_program(QX768_GZIP gzip)
  set(QX768_MAN_PAGES)
  foreach(source host/qx768-poll.1 sim/qx768-sim.1)
    get_filename_component(page ${source} NAME)
    if(QX768_SCDOC AND QX768_GZIP)
      configure_file(${PROJECT_SOURCE_DIR}/${source}.scd ${CMAKE_BINARY_DIR}/man/${page}.scd @ONLY)
      add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/man/${page}.gz
        COMMAND sh -c "'${QX768_SCDOC}' < '${page}.scd' > '${page}' && '${QX768_GZIP}' -9nc '${page}' > '${page}.gz'"
        WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/man
        DEPENDS ${CMAKE_BINARY_DIR}/man/${page}.scd
        COMMENT "Manual page ${page}"
        VERBATIM)
      list(APPEND QX768_MAN_PAGES ${CMAKE_BINARY_DIR}/man/${page}.gz)
    endif()
  endforeach()
  if(QX768_MAN_PAGES)
    add_custom_target(qx768_man_pages ALL DEPENDS ${QX768_MAN_PAGES})
    install(FILES ${QX768_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    message(WARNING "scdoc or gzip not found: the manual pages are not built (scripts/bootstrap installs scdoc)")
  endif()

  install(FILES ${PROJECT_SOURCE_DIR}/host/qx768-poll.bash
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME qx768-poll)
  install(FILES ${PROJECT_SOURCE_DIR}/sim/qx768-sim.bash
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME qx768-sim)
endif()

# Only a direct install into /usr or /usr/local refreshes the cache: a staged
# one (DESTDIR, CPack, any other prefix) leaves it to whoever installs the
# files for real (the Debian package does it in its postinst).
install(CODE [[
  if(CMAKE_INSTALL_PREFIX MATCHES "^/usr(/local)?/?$" AND "$ENV{DESTDIR}" STREQUAL "")
    find_program(QX768_LDCONFIG ldconfig PATHS /sbin /usr/sbin)
    set(result 1)
    if(QX768_LDCONFIG)
      execute_process(COMMAND ${QX768_LDCONFIG} RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
    endif()
    if(result EQUAL 0)
      message(STATUS "Refreshed the loader's cache (ldconfig)")
    else()
      message(STATUS "Could not refresh the loader's cache: run ldconfig as root")
    endif()
  endif()
]])
