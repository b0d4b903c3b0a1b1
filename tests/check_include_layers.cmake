# Checks that includes point down only:
#   driver -> varlist, image -> codec -> protocol -> ostrel_qx768 (the public header)
# A folder may include its own headers; varlist and image, side by side,
# must not include each other.
# The host (host/, in sub-folders) reaches the driver through the public
# header and the protocol's facts through protocol/ only, never the driver's
# own folders; it includes its own headers by their sub-folder. The
# simulator (sim/) includes its own headers by name, the protocol's facts
# and the frame code of codec/ that it reuses to answer; never the driver's
# lists, image or object. Both reach the captures (capture/), which include
# nothing of the project but their own headers. Run with
# -DSOURCE_DIR=<repository root>.
set(rank_ostrel_qx768 0)
set(rank_protocol 1)
set(rank_codec 2)
set(rank_varlist 3)
set(rank_image 3)
set(rank_driver 4)

set(host_folders address cli line northbound present session)
set(host_reaches ostrel_qx768 protocol capture ${host_folders})
set(sim_reaches ostrel_qx768 protocol codec capture)

set(failures "")
set(checked 0)

# The quoted includes of `source`, counted in `checked`.
macro(quoted_includes source out)
  file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  set(${out} "")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" target "${line}")
    list(APPEND ${out} "${target}")
    math(EXPR checked "${checked} + 1")
  endforeach()
endmacro()

# Appends to `failures` each include of `source` that names a folder outside
# `allowed`; with `own_by_name`, an include without a folder is one of the
# program's own headers, otherwise every include must name its folder.
function(check_reach source layer allowed own_by_name)
  quoted_includes("${source}" targets)
  foreach(target ${targets})
    string(FIND "${target}" "/" slash)
    if(slash EQUAL -1)
      if(NOT own_by_name)
        list(APPEND failures "${source}: \"${target}\" names no folder")
      endif()
      continue()
    endif()
    string(SUBSTRING "${target}" 0 ${slash} to)
    list(FIND allowed "${to}" at)
    if(at EQUAL -1)
      list(APPEND failures "${source}: ${layer} must not include ${to} (\"${target}\")")
    endif()
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
  set(checked ${checked} PARENT_SCOPE)
endfunction()

foreach(folder protocol codec varlist image driver)
  file(GLOB sources "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(source ${sources})
    quoted_includes("${source}" targets)
    foreach(target ${targets})
      string(FIND "${target}" "/" slash)
      if(slash EQUAL -1)
        list(APPEND failures "${source}: \"${target}\" names no folder")
        continue()
      endif()
      string(SUBSTRING "${target}" 0 ${slash} to)
      if(to STREQUAL folder)
        continue()
      endif()
      if(NOT DEFINED rank_${to})
        list(APPEND failures "${source}: \"${target}\" is outside the driver's folders")
      elseif(NOT rank_${to} LESS rank_${folder})
        list(APPEND failures "${source}: ${folder} must not include ${to} (\"${target}\")")
      endif()
    endforeach()
  endforeach()
endforeach()

file(GLOB_RECURSE host_sources "${SOURCE_DIR}/host/*.h" "${SOURCE_DIR}/host/*.cpp")
foreach(source ${host_sources})
  check_reach("${source}" host "${host_reaches}" FALSE)
endforeach()

file(GLOB_RECURSE sim_sources "${SOURCE_DIR}/sim/*.h" "${SOURCE_DIR}/sim/*.cpp")
foreach(source ${sim_sources})
  check_reach("${source}" sim "${sim_reaches}" TRUE)
endforeach()

file(GLOB capture_sources "${SOURCE_DIR}/capture/*.h" "${SOURCE_DIR}/capture/*.cpp")
foreach(source ${capture_sources})
  check_reach("${source}" capture "" TRUE)
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no #include lines found under ${SOURCE_DIR}")
endif()
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "includes against the layers:\n${text}")
endif()
message(STATUS "${checked} includes, all downwards")
