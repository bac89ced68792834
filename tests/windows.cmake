# The Windows test program. GoogleTest is built from Debian's source package
# (/usr/src/googletest) with the cross compiler, as part of this build.
set(FENNIC_GOOGLETEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest's sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory("${FENNIC_GOOGLETEST_SOURCE_DIR}" "${CMAKE_CURRENT_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)

# The tests that build for Windows today, by folder. The rest of tests/ needs
# a Linux facility (fork, signals, /proc, X11, GTK) or a Windows counterpart
# of a src/sys facility that does not exist yet.
set(FENNIC_WINDOWS_TESTS
  commands/cleanup_script_test.cpp
  commands/save_dialog_plan_test.cpp
  commands/windows_file_name_test.cpp
  shell/origin_test.cpp
  shell/page_test.cpp
  shell/win32/webview2_loader_test.cpp
  sys/extended_length_path_test.cpp
  sys/win32/command_line_test.cpp
  sys/win32/dialogs_test.cpp
  sys/win32/durable_file_test.cpp
  sys/win32/message_box_test.cpp
  sys/win32/open_with_default_handler_test.cpp
  sys/win32/paths_test.cpp
  sys/win32/private_files_test.cpp
  update/installer_test.cpp
  update/manifest_test.cpp
  update/version_test.cpp
)
set(FENNIC_WINDOWS_TEST_SUPPORT
  support/scoped_env.cpp
  support/temp_dir.cpp
  support/win32/links.cpp
)

add_executable(fennic_tests ${FENNIC_WINDOWS_TESTS} ${FENNIC_WINDOWS_TEST_SUPPORT})
target_include_directories(fennic_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
target_link_libraries(fennic_tests PRIVATE fennic_core fennic_config
                      GTest::gtest GTest::gtest_main GTest::gmock)
target_compile_definitions(fennic_tests PRIVATE
  FENNIC_TEST_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures"
  FENNIC_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  FENNIC_WINDOWS_NODE="${FENNIC_WINDOWS_NODE}")
# The WebView2 loader ships beside the test program as beside fennic.exe.
add_custom_command(TARGET fennic_tests POST_BUILD
  COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${FENNIC_WEBVIEW2_LOADER_DLL}" "$<TARGET_FILE_DIR:fennic_tests>"
  VERBATIM)

# The stand-in document handler that the default-handler tests register; it
# sits beside the test program, which finds it there.
add_executable(fennic_record_arguments support/win32/record_arguments.cpp)
target_link_libraries(fennic_record_arguments PRIVATE shell32)
add_dependencies(fennic_tests fennic_record_arguments)

# The test list is read when CTest runs (under Wine), not at build time, so
# that building needs no Wine. Each test runs in its own process.
gtest_discover_tests(fennic_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                     PROPERTIES TIMEOUT 300)
