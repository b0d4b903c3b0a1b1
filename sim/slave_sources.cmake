# The simulator's line-free part, listed once: sim/ builds it as a library,
# and the fuzz build compiles it into its target with the fuzzer's
# instrumentation.
set(QX768_SIM_SLAVE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/fault_layer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/identification.cpp
  ${CMAKE_CURRENT_LIST_DIR}/libmodbus_form.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memory_entry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/memory_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_request.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reply_pipe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/request_framer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/slave.cpp
)
# The lengths of requests and replies, which the replay shares.
set(QX768_SIM_SHAPES_SOURCES ${CMAKE_CURRENT_LIST_DIR}/request_shapes.cpp)
# The version the simulator reports (--version, function 17), set where the
# sources are compiled.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/identification.cpp PROPERTIES
  COMPILE_DEFINITIONS QX768_VERSION="${PROJECT_VERSION}")
# The sockets behind the slave's libmodbus pipe, in the system's form.
if(WIN32)
  list(APPEND QX768_SIM_SLAVE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/sockets_win32.cpp)
else()
  list(APPEND QX768_SIM_SLAVE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/sockets_posix.cpp)
endif()
