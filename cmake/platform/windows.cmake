# The Windows program: the window shell on Win32 with WebView2, the system's
# facilities on the Win32 API (WinHTTP among them) and libarchive.
set(FENNIC_PLATFORM_FOLDERS
  shell/win32
  sys/win32
  sys/libarchive)
# How this build is packaged, as update manifests name it in their platform
# keys: an NSIS installer.
set(FENNIC_BUNDLE_TYPE "nsis" CACHE STRING "Bundle type in the update platform keys")
# GoogleTest is built from Debian's source package with the cross compiler,
# as part of the test build (tests/CMakeLists.txt).
set(FENNIC_GOOGLETEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest's sources")

include(cmake/windows-libraries.cmake)

# Windows' own targets, once fennic_core, fennic_app_entry and fennic exist.
macro(fennic_platform_targets)
  # The application is linked into the executable: its libraries are the
  # system's own, loaded at start whatever the launch does.
  target_link_libraries(fennic PRIVATE fennic_app_entry)
  # A GUI program (no console window); the WebView2 loader ships beside it.
  set_target_properties(fennic PROPERTIES WIN32_EXECUTABLE ON)
  add_custom_command(TARGET fennic POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${FENNIC_WEBVIEW2_LOADER_DLL}" "$<TARGET_FILE_DIR:fennic>"
    VERBATIM)
  # Its icon and version information.
  include(packaging/windows/resources.cmake)
endmacro()
