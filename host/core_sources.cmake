# The parts of qx768-poll that need no serial port and no process of their
# own: the parsers, the formats, the line's backends on sockets, the driver
# session and its poller, the display and the reports. One list, which the
# program's library (qx768_poll_modules), its unit tests and the instrumented
# fuzz target build from; the program adds the serial ports, the console, the
# simulator process and main().
set(QX768_HOST_CORE_SOURCES)
foreach(source
    address/areas
    address/modbus_address
    address/value_format
    cli/durations
    cli/http_options
    cli/northbound_options
    cli/options
    cli/variables
    line/capture_tap
    line/com_port
    line/frame_splitter
    line/modbus_tcp
    line/modbus_tcp_transport
    line/outstanding_replies
    line/rtu_transport
    line/tcp_socket
    line/transport
    line/unit_zero
    northbound/line_protocol
    northbound/mqtt_messages
    northbound/set_payload
    northbound/value_record
    output/output_queue
    present/csv_log
    present/discovery_view
    present/display
    present/json_scan
    present/listen_output
    present/local_time
    present/report
    present/trend
    present/value_status
    session/console_reader
    session/block_table
    session/driver_api
    session/discovery
    session/discovery_frames
    session/driver_session
    session/exact_reads
    session/exchange_step
    session/frame_log
    session/host_writes
    session/listened_exchanges
    session/merged_reads
    session/poll_clock
    session/poller
    session/read_plan
    session/reconnect
    session/station_book
    session/station_stats
    session/demotions
    session/verdict
    session/write_feeder
    cli/http_options
    web/metrics
    web/trend_store)
  list(APPEND QX768_HOST_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/${source}.cpp)
endforeach()
# The line's clock in the system's form; on Windows the display's console.
if(WIN32)
  list(APPEND QX768_HOST_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/line/wire_clock_win32.cpp
       ${CMAKE_CURRENT_LIST_DIR}/present/console_win32.cpp)
else()
  list(APPEND QX768_HOST_CORE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/line/wire_clock_posix.cpp)
endif()
set(QX768_HOST_INCLUDE_DIRS ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/include)
