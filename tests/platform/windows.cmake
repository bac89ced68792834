# The Windows tests (cross-built with MinGW-w64, run under Wine through
# CMAKE_CROSSCOMPILING_EMULATOR): the helper programs they start, what
# fennic_tests needs besides, the WebView2 double's test program and how the
# suites are run. The helper programs below, and the WebView2 double's test
# program, are programs of their own.
set(FENNIC_TEST_PROGRAM_SOURCES
  shell/win32/webview2_double_test.cpp
  support/win32/answer_dialog.cpp
  support/win32/command_line_recorder.cpp
  support/win32/nsis_command_line.cpp
  support/win32/record_arguments.cpp
  support/win32/record_command_line.cpp
  support/win32/restart_helper.cpp
  support/win32/spawn_node_helper.cpp
  support/win32/update_driver.cpp
  support/win32/update_stand_in.cpp
  support/win32/webview2_double.cpp
  support/win32/webview2_loader_double.cpp)
list(TRANSFORM FENNIC_TEST_PROGRAM_SOURCES PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")

# A small program that the single-instance tests start as separate
# processes; it sits beside the test program.
add_executable(fennic_instance_probe probe/win32/instance_probe.cpp)
target_link_libraries(fennic_instance_probe PRIVATE fennic_core)

# Small programs the process tests start: one starts node.exe as the program
# starts its server and waits to be ended from outside; the other stands in
# for a system tool and records the command line it was given.
add_executable(fennic_spawn_node_helper support/win32/spawn_node_helper.cpp)
target_link_libraries(fennic_spawn_node_helper PRIVATE fennic_core)
add_executable(fennic_command_line_recorder support/win32/command_line_recorder.cpp)
add_executable(fennic_restart_helper support/win32/restart_helper.cpp)
target_link_libraries(fennic_restart_helper PRIVATE fennic_core)

target_compile_definitions(fennic_tests PRIVATE
  FENNIC_WINDOWS_NODE="${FENNIC_WINDOWS_NODE}"
  FENNIC_SPAWN_NODE_HELPER="$<TARGET_FILE:fennic_spawn_node_helper>"
  FENNIC_COMMAND_LINE_RECORDER="$<TARGET_FILE:fennic_command_line_recorder>"
  FENNIC_RESTART_HELPER="$<TARGET_FILE:fennic_restart_helper>"
  FENNIC_WINDOWS_TEST_CERTIFICATES="${CMAKE_CURRENT_BINARY_DIR}/test-certificates")
add_dependencies(fennic_tests fennic_instance_probe fennic_spawn_node_helper fennic_command_line_recorder
                 fennic_restart_helper)
# The end-to-end tests stage and start the real program.
target_compile_definitions(fennic_tests PRIVATE FENNIC_WINDOWS_EXECUTABLE="$<TARGET_FILE:fennic>")
add_dependencies(fennic_tests fennic)
# The WebView2 loader ships beside the test program as beside fennic.exe.
add_custom_command(TARGET fennic_tests POST_BUILD
  COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${FENNIC_WEBVIEW2_LOADER_DLL}" "$<TARGET_FILE_DIR:fennic_tests>"
  VERBATIM)

# The HTTPS tests' certificates are made fresh on the build machine before
# the tests run (a test under Wine cannot run the host's openssl and wait for
# it); a step of every run.
add_test(NAME fennic_test_certificates
         COMMAND bash "${CMAKE_CURRENT_SOURCE_DIR}/support/win32/make_test_certificates.sh"
                 "${CMAKE_CURRENT_BINARY_DIR}/test-certificates")
set_tests_properties(fennic_test_certificates PROPERTIES FIXTURES_SETUP fennic_test_certificates LABELS wine)
# A stand-in update installer that records the command line it was started
# with; it sits beside the test program, which finds it there.
add_executable(fennic_record_command_line support/win32/record_command_line.cpp)
set_target_properties(fennic_record_command_line PROPERTIES WIN32_EXECUTABLE ON)
add_dependencies(fennic_tests fennic_record_command_line)
target_compile_definitions(fennic_tests PRIVATE
  FENNIC_RECORDER_NAME="$<TARGET_FILE_NAME:fennic_record_command_line>")
# The stand-in document handler that the default-handler tests register; it
# sits beside the test program, which finds it there.
add_executable(fennic_record_arguments support/win32/record_arguments.cpp)
target_link_libraries(fennic_record_arguments PRIVATE shell32)
add_dependencies(fennic_tests fennic_record_arguments)

# The update client driven as a page drives it (check, download, install),
# for the end-to-end update under Wine (scripts/test-windows-update.sh).
add_executable(fennic_update_driver support/win32/update_driver.cpp)
target_link_libraries(fennic_update_driver PRIVATE fennic_core)
# Version B in that test: a stand-in that records how it was started, with
# the program's own version resource (packaging/windows/fennic.rc.in) made
# with version B's number.
set(FENNIC_UPDATE_TEST_VERSION_B "0.9.0")
function(fennic_stand_in_resources out)
  string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)" _ "${FENNIC_UPDATE_TEST_VERSION_B}")
  set(FENNIC_RC_VERSION_COMMAS "${CMAKE_MATCH_1},${CMAKE_MATCH_2},${CMAKE_MATCH_3},0")
  set(FENNIC_RC_VERSION "${FENNIC_UPDATE_TEST_VERSION_B}")
  configure_file("${PROJECT_SOURCE_DIR}/packaging/windows/fennic.rc.in" "${out}" @ONLY)
endfunction()
set(fennic_stand_in_rc "${CMAKE_CURRENT_BINARY_DIR}/generated/update_stand_in.rc")
fennic_stand_in_resources("${fennic_stand_in_rc}")
set_source_files_properties("${fennic_stand_in_rc}" PROPERTIES OBJECT_DEPENDS "${CMAKE_BINARY_DIR}/fennic.ico")
add_executable(fennic_update_stand_in support/win32/update_stand_in.cpp "${fennic_stand_in_rc}")
set_target_properties(fennic_update_stand_in PROPERTIES WIN32_EXECUTABLE ON)
target_link_libraries(fennic_update_stand_in PRIVATE fennic_core)
add_dependencies(fennic_update_stand_in fennic)
file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/update-stand-in.txt" "version=${FENNIC_UPDATE_TEST_VERSION_B}\n")

# What answers the installer's dialogs in its test (scripts/test-installer.sh),
# and what starts it with the program's own update command line.
add_executable(fennic_answer_dialog support/win32/answer_dialog.cpp)
target_link_options(fennic_answer_dialog PRIVATE -municode)
add_executable(fennic_nsis_command_line support/win32/nsis_command_line.cpp)
target_link_libraries(fennic_nsis_command_line PRIVATE fennic_core)

# The test list is read when CTest runs (under Wine), not at build time, so
# that building needs no Wine. Each test runs in its own process. Every test
# of this build carries the label "wine" (ctest -L wine).
gtest_discover_tests(fennic_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                     PROPERTIES TIMEOUT 300 FIXTURES_REQUIRED fennic_test_certificates LABELS wine)

# The shell's WebView2 code against a test double of the WebView2 loader: a
# DLL named WebView2Loader.dll, built here from the SDK's own interfaces, in
# a folder of its own beside a test program of its own. Everything else keeps
# Microsoft's loader.
include(support/win32/webview2_not_implemented.cmake)
set(fennic_webview2_double_dir "${CMAKE_BINARY_DIR}/webview2-double")
set(fennic_webview2_double_include "${CMAKE_BINARY_DIR}/webview2-double-include")
fennic_webview2_not_implemented("${FENNIC_WEBVIEW2_DIR}/build/native/include/WebView2.h"
  "${fennic_webview2_double_include}/webview2_not_implemented.h"
  ICoreWebView2Environment ICoreWebView2Controller ICoreWebView2_11
  ICoreWebView2WebMessageReceivedEventArgs ICoreWebView2NavigationStartingEventArgs
  ICoreWebView2NewWindowRequestedEventArgs ICoreWebView2ContentLoadingEventArgs
  ICoreWebView2DownloadStartingEventArgs ICoreWebView2DownloadOperation ICoreWebView2Deferral
  ICoreWebView2Settings3 ICoreWebView2PermissionRequestedEventArgs ICoreWebView2AcceleratorKeyPressedEventArgs
  ICoreWebView2ContextMenuItem ICoreWebView2ContextMenuItemCollection ICoreWebView2ContextMenuRequestedEventArgs)
add_library(fennic_webview2_loader_double SHARED
  support/win32/webview2_loader_double.cpp support/win32/webview2_loader_double.def)
# Only the SDK's headers: the double must not import from the loader it
# stands in for. It shares the shell's header-only COM object base.
target_include_directories(fennic_webview2_loader_double SYSTEM PRIVATE "${fennic_webview2_double_include}"
  $<TARGET_PROPERTY:fennic_webview2,INTERFACE_INCLUDE_DIRECTORIES>)
target_include_directories(fennic_webview2_loader_double PRIVATE "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(fennic_webview2_loader_double PRIVATE nlohmann_json::nlohmann_json ole32 user32)
# The stubs name every parameter of the SDK's methods and use none.
target_compile_options(fennic_webview2_loader_double PRIVATE -Wno-unused-parameter)
target_link_options(fennic_webview2_loader_double PRIVATE -static -static-libgcc -static-libstdc++)
set_target_properties(fennic_webview2_loader_double PROPERTIES
  OUTPUT_NAME WebView2Loader PREFIX "" IMPORT_PREFIX "" IMPORT_SUFFIX ".double.a"
  RUNTIME_OUTPUT_DIRECTORY "${fennic_webview2_double_dir}"
  ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/webview2-double-lib")

add_executable(fennic_webview2_tests shell/win32/webview2_double_test.cpp support/win32/webview2_double.cpp
  support/temp_dir.cpp support/scoped_env.cpp)
target_include_directories(fennic_webview2_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
target_link_libraries(fennic_webview2_tests PRIVATE fennic_core fennic_config GTest::gtest GTest::gtest_main)
set_target_properties(fennic_webview2_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${fennic_webview2_double_dir}")
add_dependencies(fennic_webview2_tests fennic_webview2_loader_double)
gtest_discover_tests(fennic_webview2_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                     PROPERTIES TIMEOUT 300 LABELS wine)
