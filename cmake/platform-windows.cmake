# The Windows program: the window shell on Win32 with WebView2, the system's
# facilities on the Win32 API (WinHTTP among them) and libarchive.
set(FENNIC_PLATFORM_FOLDERS
  shell/win32
  sys/win32
  sys/libarchive)

include(cmake/windows-libraries.cmake)
