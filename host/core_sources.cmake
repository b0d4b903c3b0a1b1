# The parts of qx768-poll that need no driver and no serial port: the
# parsers, the formats, and the line's backends on sockets. One list, which
# the program's library (qx768_poll_modules) and the instrumented fuzz target
# both build from.
set(QX768_HOST_CORE_SOURCES)
foreach(source
    address/areas
    address/modbus_address
    cli/durations
    cli/options
    cli/variables
    line/capture_tap
    line/modbus_tcp
    line/modbus_tcp_transport
    line/rtu_transport
    line/tcp_socket
    line/transport
    line/unit_zero
    present/csv_log
    present/output_queue
    present/local_time
    present/trend
    present/value_format
    session/exact_reads
    session/merged_reads
    session/verdict
    session/write_feeder)
  list(APPEND QX768_HOST_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/${source}.cpp)
endforeach()
# The line's clock in the system's form.
if(WIN32)
  list(APPEND QX768_HOST_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/line/wire_clock_win32.cpp)
else()
  list(APPEND QX768_HOST_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/line/wire_clock_posix.cpp)
endif()
set(QX768_HOST_INCLUDE_DIRS ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/include)
