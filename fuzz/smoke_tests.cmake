# The fuzz targets on fixed sets of pseudo-random inputs, as CTest tests:
# built with the ordinary compiler and run by every configuration, while the
# libFuzzer builds of the same targets (CMakeLists.txt here) need clang.
# Included from tests/CMakeLists.txt.

# The fuzz target on a fixed set of pseudo-random inputs.
add_executable(fuzz_exchange_smoke ${PROJECT_SOURCE_DIR}/fuzz/fuzz_exchange.cpp ${PROJECT_SOURCE_DIR}/fuzz/standalone_main.cpp)
target_link_libraries(fuzz_exchange_smoke PRIVATE ostrel_qx768_core)
target_include_directories(fuzz_exchange_smoke PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(fuzz_exchange_smoke PRIVATE qx768_warnings)
add_test(NAME fuzz_exchange_smoke COMMAND fuzz_exchange_smoke 3000)

if(QX768_BUILD_TOOLS)
  # The simulator's fuzz target on a fixed set of pseudo-random inputs.
  add_executable(fuzz_sim_frames_smoke ${PROJECT_SOURCE_DIR}/fuzz/fuzz_sim_frames.cpp
                 ${PROJECT_SOURCE_DIR}/fuzz/standalone_main.cpp)
  target_link_libraries(fuzz_sim_frames_smoke PRIVATE qx768_sim_slave)
  target_link_libraries(fuzz_sim_frames_smoke PRIVATE qx768_warnings)
  add_test(NAME fuzz_sim_frames_smoke COMMAND fuzz_sim_frames_smoke 2000)

  # The capture reader and the replay table on their seed corpus of
  # hostile captures and on pseudo-random changes of it.
  add_executable(fuzz_capture_replay_smoke ${PROJECT_SOURCE_DIR}/fuzz/fuzz_capture_replay.cpp
                 ${PROJECT_SOURCE_DIR}/fuzz/standalone_main.cpp)
  target_include_directories(fuzz_capture_replay_smoke PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(fuzz_capture_replay_smoke PRIVATE qx768_sim_replay)
  target_link_libraries(fuzz_capture_replay_smoke PRIVATE qx768_warnings)
  if(WIN32)
    add_test(NAME fuzz_capture_replay_smoke COMMAND fuzz_capture_replay_smoke 2000)
  else()
    add_test(NAME fuzz_capture_replay_smoke
             COMMAND fuzz_capture_replay_smoke 2000 ${PROJECT_SOURCE_DIR}/fuzz/corpus/fuzz_capture_replay)
  endif()
endif()

if(QX768_BUILD_TOOLS AND NOT WIN32)
  # qx768-poll's parsers and value formats on fixed pseudo-random inputs.
  add_executable(fuzz_host_parsers_smoke ${PROJECT_SOURCE_DIR}/fuzz/fuzz_host_parsers.cpp
    ${PROJECT_SOURCE_DIR}/fuzz/standalone_main.cpp)
  target_link_libraries(fuzz_host_parsers_smoke PRIVATE qx768_poll_modules)
  target_link_libraries(fuzz_host_parsers_smoke PRIVATE qx768_warnings)
  add_test(NAME fuzz_host_parsers_smoke COMMAND fuzz_host_parsers_smoke 3000)

  # The /set payloads and topic levels on fixed pseudo-random inputs.
  add_executable(fuzz_set_payload_smoke ${PROJECT_SOURCE_DIR}/fuzz/fuzz_set_payload.cpp
    ${PROJECT_SOURCE_DIR}/fuzz/standalone_main.cpp)
  target_link_libraries(fuzz_set_payload_smoke PRIVATE qx768_poll_modules)
  target_link_libraries(fuzz_set_payload_smoke PRIVATE qx768_warnings)
  add_test(NAME fuzz_set_payload_smoke COMMAND fuzz_set_payload_smoke 5000)

  # A listened line's bytes on fixed pseudo-random inputs.
  add_executable(fuzz_listened_line_smoke ${PROJECT_SOURCE_DIR}/fuzz/fuzz_listened_line.cpp
    ${PROJECT_SOURCE_DIR}/fuzz/standalone_main.cpp)
  target_link_libraries(fuzz_listened_line_smoke PRIVATE qx768_poll_modules)
  target_link_libraries(fuzz_listened_line_smoke PRIVATE qx768_warnings)
  add_test(NAME fuzz_listened_line_smoke COMMAND fuzz_listened_line_smoke 5000)
endif()
