# The Linux tests: the helper programs they start, what fennic_tests needs
# besides (the web engine's objects, X11 for the window tests, a network
# namespace per test), the release checks and how the suites are run.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)

add_executable(fennic_instance_probe probe/instance_probe.cpp)
target_link_libraries(fennic_instance_probe PRIVATE fennic_core)
add_executable(fennic_swap_stand_in probe/swap_stand_in.cpp)
target_link_libraries(fennic_swap_stand_in PRIVATE nlohmann_json::nlohmann_json)

# The names of a second app (tests/fixtures/second-app), read from its
# fennic.json by the same CMake and derived by the same code as the
# program's; the probe prints them for the names test.
function(fennic_second_app_identity header)
  set(FENNIC_APP_DIR "${CMAKE_CURRENT_SOURCE_DIR}/fixtures/second-app")
  include("${PROJECT_SOURCE_DIR}/cmake/app-identity.cmake")
  configure_file("${PROJECT_SOURCE_DIR}/src/app/app_identity.h.in" "${header}" @ONLY)
endfunction()
fennic_second_app_identity("${CMAKE_CURRENT_BINARY_DIR}/second-app/app/app_identity.h")
add_executable(fennic_app_names_probe probe/app_names_probe.cpp "${PROJECT_SOURCE_DIR}/src/app/app_names.cpp"
               "${PROJECT_SOURCE_DIR}/src/common/app_names.cpp"
               "${PROJECT_SOURCE_DIR}/src/common/text.cpp")
target_include_directories(fennic_app_names_probe PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/second-app"
                           "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(fennic_app_names_probe PRIVATE nlohmann_json::nlohmann_json)

# A program built for the update end-to-end test: its update endpoint is the
# test's local HTTPS server on a fixed loopback port (outside the embedded
# server's 5000-5010) and its key one made here with minisign, whose secret
# half the test signs with.
set(FENNIC_UPDATE_E2E_PORT 5443 CACHE STRING "Loopback port of the update end-to-end test's HTTPS server")
set(update_e2e_dir "${CMAKE_CURRENT_BINARY_DIR}/update-e2e")
if(NOT EXISTS "${update_e2e_dir}/key.pub")
  file(MAKE_DIRECTORY "${update_e2e_dir}")
  execute_process(COMMAND minisign -G -W -f -p "${update_e2e_dir}/key.pub" -s "${update_e2e_dir}/key.sec"
                  RESULT_VARIABLE minisign_status OUTPUT_QUIET ERROR_QUIET)
  if(NOT minisign_status EQUAL 0)
    message(FATAL_ERROR "minisign could not make the update end-to-end test's key")
  endif()
endif()
execute_process(COMMAND base64 -w0 "${update_e2e_dir}/key.pub" OUTPUT_VARIABLE update_e2e_pubkey
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
fennic_configuration(fennic_config_update_e2e
  "https://127.0.0.1:${FENNIC_UPDATE_E2E_PORT}/files/latest.json" "${update_e2e_pubkey}")
add_executable(fennic_update_e2e "${PROJECT_SOURCE_DIR}/src/app/main.cpp")
# Its application and its web engine are linked in, so that the bundles the
# test stages need no module beside it.
target_link_libraries(fennic_update_e2e PRIVATE fennic_app_entry fennic_core fennic_webkit_objects fennic_config_update_e2e)

# Every test runs in a network namespace and a temporary folder of its own
# (support/linux/own_network.sh), so the suite can run on every core.
set(FENNIC_OWN_NETWORK "${CMAKE_CURRENT_SOURCE_DIR}/support/linux/own_network.sh")
set_target_properties(fennic_tests PROPERTIES CROSSCOMPILING_EMULATOR "${FENNIC_OWN_NETWORK}")
target_link_libraries(fennic_tests PRIVATE fennic_webkit_objects PkgConfig::X11)
target_compile_definitions(fennic_tests PRIVATE
  FENNIC_EXECUTABLE="$<TARGET_FILE:fennic>"
  FENNIC_INSTANCE_PROBE="$<TARGET_FILE:fennic_instance_probe>"
  FENNIC_SWAP_STAND_IN="$<TARGET_FILE:fennic_swap_stand_in>"
  FENNIC_APP_NAMES_PROBE="$<TARGET_FILE:fennic_app_names_probe>")
set_source_files_properties(e2e/linux/update_e2e_test.cpp PROPERTIES COMPILE_DEFINITIONS
  "FENNIC_UPDATE_E2E_EXECUTABLE=\"$<TARGET_FILE:fennic_update_e2e>\";FENNIC_UPDATE_E2E_KEY_DIR=\"${update_e2e_dir}\";FENNIC_UPDATE_E2E_PORT=${FENNIC_UPDATE_E2E_PORT}")
add_dependencies(fennic_tests fennic fennic_update_e2e fennic_instance_probe fennic_swap_stand_in fennic_app_names_probe)
# The web engine linked into the test programs looks for the web processes'
# extension beside them, as the program does beside itself.
if(TARGET fennic_page_calls)
  add_custom_command(TARGET fennic_tests POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -E make_directory "$<TARGET_FILE_DIR:fennic_tests>/fennic-web-process"
    COMMAND "${CMAKE_COMMAND}" -E copy_if_different "$<TARGET_FILE:fennic_page_calls>"
            "$<TARGET_FILE_DIR:fennic_tests>/fennic-web-process/"
    VERBATIM)
endif()

# The checks of a release folder written by scripts/release.sh (the CI run
# makes one, then configures this build with it). The older program that
# updates itself to the release carries the release's public key and the
# test server's endpoint, on which the release's download URLs were given
# (release.sh --base-url https://127.0.0.1:PORT/files).
set(FENNIC_RELEASE_DIR "" CACHE PATH "A release folder (dist/VERSION) for the release checks; empty: none")
set(FENNIC_RELEASE_PORT 5443 CACHE STRING "Loopback port of the release checks' HTTPS server")
# The release of the repository's test app (tests/fixtures/apps/notes), made
# from outside the checkout by tests/release/release-test-app.sh; its checks
# run beside the demo's.
set(FENNIC_TEST_APP_RELEASE_DIR "" CACHE PATH
    "The test app's release folder (APP/.fennic/dist/VERSION) for the release checks; empty: none")
if(FENNIC_TEST_APP_RELEASE_DIR AND NOT EXISTS "${FENNIC_TEST_APP_RELEASE_DIR}/latest.json")
  message(FATAL_ERROR "FENNIC_TEST_APP_RELEASE_DIR: ${FENNIC_TEST_APP_RELEASE_DIR} holds no latest.json")
endif()
set(FENNIC_TEST_SUPPORT_SOURCES ${FENNIC_TEST_SOURCES})
list(FILTER FENNIC_TEST_SUPPORT_SOURCES INCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/support/")
# What the test app keeps from start to start, from its zip: these checks
# need its release alone.
# A test program that reads a release folder: the test support, the
# program's libraries, and each test in a network namespace of its own.
function(fennic_release_checks target source)
  add_executable(${target} ${source} ${FENNIC_TEST_SUPPORT_SOURCES})
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${FENNIC_OWN_NETWORK}")
  target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
  target_link_libraries(${target} PRIVATE fennic_core fennic_webkit_objects fennic_config GTest::gtest
                        GTest::gtest_main GTest::gmock PkgConfig::X11)
  target_compile_definitions(${target} PRIVATE
    FENNIC_TEST_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures"
    FENNIC_EXECUTABLE="$<TARGET_FILE:fennic>"
    FENNIC_INSTANCE_PROBE="$<TARGET_FILE:fennic_instance_probe>"
    FENNIC_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    FENNIC_TEST_APP_RELEASE_DIR="${FENNIC_TEST_APP_RELEASE_DIR}")
endfunction()
if(FENNIC_TEST_APP_RELEASE_DIR)
  fennic_release_checks(fennic_test_app_tests release/test_app_keeps_test.cpp)
  gtest_discover_tests(fennic_test_app_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 LABELS window
                       ENVIRONMENT "XDG_RUNTIME_DIR=")
endif()
if(FENNIC_RELEASE_DIR)
  if(NOT EXISTS "${FENNIC_RELEASE_DIR}/minisign.pub")
    message(FATAL_ERROR "FENNIC_RELEASE_DIR: ${FENNIC_RELEASE_DIR} holds no minisign.pub")
  endif()
  # A new release (a new throwaway key) configures again.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${FENNIC_RELEASE_DIR}/minisign.pub")
  execute_process(COMMAND base64 -w0 "${FENNIC_RELEASE_DIR}/minisign.pub" OUTPUT_VARIABLE release_pubkey
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  fennic_configuration(fennic_config_release_old
    "https://127.0.0.1:${FENNIC_RELEASE_PORT}/files/latest.json" "${release_pubkey}" "0.0.1")
  add_executable(fennic_release_old "${PROJECT_SOURCE_DIR}/src/app/main.cpp")
  target_link_libraries(fennic_release_old PRIVATE fennic_app_entry fennic_core fennic_webkit_objects fennic_config_release_old)

  fennic_release_checks(fennic_release_tests release/release_test.cpp)
  target_compile_definitions(fennic_release_tests PRIVATE
    FENNIC_RELEASE_DIR="${FENNIC_RELEASE_DIR}"
    FENNIC_RELEASE_OLD_EXECUTABLE="$<TARGET_FILE:fennic_release_old>"
    FENNIC_RELEASE_PORT=${FENNIC_RELEASE_PORT})
  add_dependencies(fennic_release_tests fennic fennic_release_old)
  gtest_discover_tests(fennic_release_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 ENVIRONMENT "XDG_RUNTIME_DIR=")
endif()

# Each test runs in its own process, so tests that start windows, servers or
# Xvfb never share state.
# XDG_RUNTIME_DIR is emptied so that a program a test starts never finds (or
# becomes) the single instance of the user's own session: its guard then uses
# a folder under the test's TMPDIR.
#
# The suites that drive a real window or dialog carry the label "window": the
# sanitizer run leaves them out (ctest -LE window), since the web engine and
# the toolkit are not built with the sanitizers and their own allocations
# would drown the reports.
set(FENNIC_WINDOW_SUITES ShellRun BridgeEndToEnd BridgeTransports FilesEndToEnd PurgeEndToEnd
    SingleInstanceEndToEnd WebDataEndToEnd WebDataDemo BridgeWindow UpdaterWindow SaveDialogGtk WindowShow
    DownloadsEndToEnd WindowRules WindowInspector FrameNotification WindowGeometryEndToEnd)
# Parameterised suites' names carry a prefix ("Bridge/BridgeTransports").
set(window_filter "")
foreach(suite IN LISTS FENNIC_WINDOW_SUITES)
  string(APPEND window_filter "${suite}.*:*/${suite}.*:")
endforeach()
# The dev loop's test (scripts/dev.sh on a copy of the demo) builds the
# development program from nothing in its own folder, so it has a test of
# its own with a limit to match; the window suites' run leaves it out.
set(dev_loop_filter "DevLoop.*")
gtest_discover_tests(fennic_tests DISCOVERY_TIMEOUT 60 TEST_FILTER "${window_filter}"
                     PROPERTIES TIMEOUT 300 ENVIRONMENT "XDG_RUNTIME_DIR=" LABELS window)
gtest_discover_tests(fennic_tests DISCOVERY_TIMEOUT 60 TEST_FILTER "-${window_filter}${dev_loop_filter}"
                     PROPERTIES TIMEOUT 300 ENVIRONMENT "XDG_RUNTIME_DIR=")
add_test(NAME DevLoop COMMAND "${FENNIC_OWN_NETWORK}" "$<TARGET_FILE:fennic_tests>" "--gtest_filter=${dev_loop_filter}")
set_tests_properties(DevLoop PROPERTIES TIMEOUT 2400 ENVIRONMENT "XDG_RUNTIME_DIR=" LABELS window)
