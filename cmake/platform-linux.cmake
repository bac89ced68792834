# The Linux program: the window shell on GTK 3, its web engine on WebKitGTK
# (a module of its own, below the shell's folder), the system's facilities on
# POSIX, Linux's own kernel interfaces, libcurl and libarchive.
set(FENNIC_PLATFORM_FOLDERS
  shell/gtk
  sys/gtk
  sys/posix
  sys/linux
  sys/curl
  sys/libarchive)
# Built as the module fennic-webkit.so, not into the core library.
set(FENNIC_WEBKIT_FOLDER shell/gtk/webkit)

find_package(PkgConfig REQUIRED)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(GMODULE REQUIRED IMPORTED_TARGET gmodule-no-export-2.0)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(ARCHIVE REQUIRED IMPORTED_TARGET libarchive)
find_package(nlohmann_json 3 REQUIRED)
set(FENNIC_PLATFORM_LIBRARIES PkgConfig::GTK3 PkgConfig::GMODULE PkgConfig::CURL PkgConfig::SODIUM
    PkgConfig::ARCHIVE)
