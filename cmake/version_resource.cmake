# Version resources for the Windows binaries, from the project version:
#   qx768_version_resource(<target> DESCRIPTION "<what the file is>")
# compiles a VERSIONINFO resource (windres) into the DLL or program, so that
# Explorer's Properties, Details show its description, publisher, copyright,
# file and product version and original name. Does nothing on other systems.
#
# The fourth number is the build: the commits since the tag v<version> when
# HEAD descends from one, else every commit of HEAD (0 outside a git
# checkout), so two builds of different commits carry different versions.
# QX768_BUILD_NUMBER and QX768_BUILD_COMMIT (cached) give it to
# scripts/package-windows; a commit, checkout or new tag reconfigures.
if(WIN32)
  enable_language(RC)
  set(_qx768_build 0)
  set(_qx768_commit "")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} describe --tags --long --match "v${PROJECT_VERSION}"
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE _qx768_described
                    RESULT_VARIABLE _qx768_described_result ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(_qx768_described_result EQUAL 0 AND _qx768_described MATCHES "-([0-9]+)-g[0-9a-f]+$")
      set(_qx768_build ${CMAKE_MATCH_1})
    else()
      execute_process(COMMAND ${GIT_EXECUTABLE} rev-list --count HEAD WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                      OUTPUT_VARIABLE _qx768_count RESULT_VARIABLE _qx768_count_result ERROR_QUIET
                      OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(_qx768_count_result EQUAL 0 AND _qx768_count MATCHES "^[0-9]+$")
        set(_qx768_build ${_qx768_count})
      endif()
    endif()
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=12 HEAD WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE _qx768_commit ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir --git-common-dir
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE _qx768_git_dirs ERROR_QUIET
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REPLACE "\n" ";" _qx768_git_dirs "${_qx768_git_dirs}")
    foreach(_qx768_watched IN ITEMS logs/HEAD refs/tags packed-refs)
      foreach(_qx768_git_dir IN LISTS _qx768_git_dirs)
        get_filename_component(_qx768_git_dir "${_qx768_git_dir}" ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
        if(EXISTS "${_qx768_git_dir}/${_qx768_watched}")
          set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                       "${_qx768_git_dir}/${_qx768_watched}")
        endif()
      endforeach()
    endforeach()
  endif()
  if(_qx768_build GREATER 65535)
    message(FATAL_ERROR "build number ${_qx768_build} does not fit a version resource: tag a new version")
  endif()
  set(QX768_BUILD_NUMBER ${_qx768_build} CACHE INTERNAL "fourth number of the Windows version")
  set(QX768_BUILD_COMMIT "${_qx768_commit}" CACHE INTERNAL "the commit the Windows binaries are built from")
  set(QX768_FULL_VERSION "${PROJECT_VERSION}.${QX768_BUILD_NUMBER}")
endif()

function(qx768_version_resource target)
  cmake_parse_arguments(arg "" "DESCRIPTION" "" ${ARGN})
  if(NOT WIN32)
    return()
  endif()
  if(NOT arg_DESCRIPTION)
    message(FATAL_ERROR "qx768_version_resource(${target}): DESCRIPTION is required")
  endif()
  get_target_property(type ${target} TYPE)
  get_target_property(output_name ${target} OUTPUT_NAME)
  if(NOT output_name)
    set(output_name ${target})
  endif()
  if(type STREQUAL "EXECUTABLE")
    set(QX768_RC_FILE_TYPE VFT_APP)
    set(suffix ${CMAKE_EXECUTABLE_SUFFIX})
    set(prefix "")
  elseif(type STREQUAL "SHARED_LIBRARY")
    set(QX768_RC_FILE_TYPE VFT_DLL)
    set(suffix ${CMAKE_SHARED_LIBRARY_SUFFIX})
    get_target_property(prefix ${target} PREFIX)
    if(prefix STREQUAL "prefix-NOTFOUND")
      set(prefix ${CMAKE_SHARED_LIBRARY_PREFIX})
    endif()
  else()
    message(FATAL_ERROR "qx768_version_resource(${target}): a ${type} has no version resource")
  endif()
  set(QX768_RC_PRODUCT "QX768 PLC communication driver")
  if(QX768_BUILD_COMMIT)
    set(QX768_RC_COMMENTS "built from commit ${QX768_BUILD_COMMIT}")
  else()
    set(QX768_RC_COMMENTS "built outside a git checkout")
  endif()
  set(QX768_RC_DESCRIPTION "${arg_DESCRIPTION}")
  set(QX768_RC_INTERNAL_NAME "${output_name}")
  set(QX768_RC_FILE_NAME "${prefix}${output_name}${suffix}")
  set(rc ${CMAKE_BINARY_DIR}/version_resources/${target}.rc)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/version_resource.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
