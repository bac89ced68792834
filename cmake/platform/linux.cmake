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
# How this build is packaged, as update manifests name it in their platform
# keys: a zip of the whole bundle folder.
set(FENNIC_BUNDLE_TYPE "zip" CACHE STRING "Bundle type in the update platform keys")

# Linux programs are position-independent executables (address-space layout
# randomisation covers the program too, as Debian's hardening expects), said
# explicitly rather than left to the compiler's default. Every build does it,
# so that the release and the test builds share their compiled objects.
include(CheckPIESupported)
check_pie_supported(OUTPUT_VARIABLE fennic_pie_output LANGUAGES C CXX)
if(NOT CMAKE_CXX_LINK_PIE_SUPPORTED)
  message(FATAL_ERROR "the linker cannot make position-independent executables: ${fennic_pie_output}")
endif()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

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

# Linux's own targets, once fennic_core, fennic_app_entry and fennic exist.
macro(fennic_platform_targets)
  # The web engine (WebKitGTK, JavaScriptCore and the libraries they pull in:
  # most of what the program would map) is a module beside the executable,
  # loaded while the program starts (src/shell/gtk/web_engine.h). The
  # executable does not link WebKit at all. Its objects are also linked
  # straight into test programs, which then need no module.
  file(GLOB FENNIC_WEBKIT_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/src/${FENNIC_WEBKIT_FOLDER}/*.cpp")
  add_library(fennic_webkit_objects OBJECT ${FENNIC_WEBKIT_SOURCES})
  set_target_properties(fennic_webkit_objects PROPERTIES POSITION_INDEPENDENT_CODE ON
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_libraries(fennic_webkit_objects PUBLIC fennic_core PkgConfig::WEBKIT)

  add_library(fennic_webkit MODULE)
  target_link_libraries(fennic_webkit PRIVATE fennic_webkit_objects)
  # Beside the executable, as the loader looks for it; only the entry point
  # is exported, and libraries the module does not use are not recorded.
  set_target_properties(fennic_webkit PROPERTIES PREFIX "" OUTPUT_NAME "fennic-webkit"
                        LIBRARY_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  target_link_options(fennic_webkit PRIVATE "LINKER:--as-needed" "LINKER:--exclude-libs,ALL")
  # Every symbol resolved at link time, except in sanitizer builds: there
  # the sanitizers' runtime is the executable's, and a module finds it only
  # when it is loaded.
  if(NOT FENNIC_SANITIZE)
    target_link_options(fennic_webkit PRIVATE "LINKER:-z,defs")
  endif()

  # The extension the web engine loads into its web processes, through which
  # the page's small calls reach the shell (src/shell/gtk/webkit/gtk_page_calls.h).
  # It sits alone in a folder beside the executable, because the engine loads
  # every module of that folder. Sanitizer builds leave it out: the engine's
  # web processes carry no sanitizer runtime. Without it, calls keep to the
  # engine's script messages.
  if(NOT FENNIC_SANITIZE)
    pkg_check_modules(WEBKIT_WEB_EXTENSION REQUIRED IMPORTED_TARGET webkit2gtk-web-extension-4.1)
    add_library(fennic_page_calls MODULE src/shell/gtk/web_process/page_calls_extension.cpp
                src/sys/posix/local_socket.cpp src/sys/gtk/event_loop.cpp src/shell/page_call_frames.cpp)
    target_include_directories(fennic_page_calls PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/src")
    target_link_libraries(fennic_page_calls PRIVATE PkgConfig::WEBKIT_WEB_EXTENSION)
    set_target_properties(fennic_page_calls PROPERTIES PREFIX "" OUTPUT_NAME "fennic-page-calls"
                          LIBRARY_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/fennic-web-process"
                          CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    target_link_options(fennic_page_calls PRIVATE "LINKER:--as-needed" "LINKER:-z,defs")
  endif()

  # Everything past the hand-over to a running instance (the window shell,
  # GTK, the server, the commands, the update client and the libraries they
  # use) is the module fennic-app.so beside the executable, which the
  # executable loads once it knows it is to run the program. The executable
  # itself is the boot line, the configuration and the hand-over: a second
  # launch maps the C and C++ runtimes and nothing else.
  add_library(fennic_app MODULE)
  target_link_libraries(fennic_app PRIVATE fennic_app_entry fennic_core)
  set_target_properties(fennic_app PROPERTIES PREFIX "" OUTPUT_NAME "fennic-app"
                        LIBRARY_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  target_link_options(fennic_app PRIVATE "LINKER:--as-needed" "LINKER:--exclude-libs,ALL")
  if(NOT FENNIC_SANITIZE)
    target_link_options(fennic_app PRIVATE "LINKER:-z,defs")
  endif()

  # Only the libraries that the executable's own code calls are recorded:
  # the rest are the module's.
  target_link_options(fennic PRIVATE "LINKER:--as-needed")
  # Building the program builds what it loads.
  add_dependencies(fennic fennic_app fennic_webkit)
  if(TARGET fennic_page_calls)
    add_dependencies(fennic fennic_page_calls)
  endif()

  # The icon: fennic.json's image as PNGs of the hicolor theme's sizes, named
  # after the identifier, in icons/ beside the program (where the window looks
  # first, see src/shell/gtk/gtk_application.cpp) and from there in the
  # bundles and the .deb. rsvg-convert comes from Debian's librsvg2-bin.
  find_program(FENNIC_RSVG_CONVERT rsvg-convert)
  if(FENNIC_RSVG_CONVERT)
    set(icon_outputs)
    foreach(size IN ITEMS 16 32 48 64 128 256 512)
      set(icon "${CMAKE_CURRENT_BINARY_DIR}/icons/hicolor/${size}x${size}/apps/${FENNIC_IDENTIFIER}.png")
      add_custom_command(OUTPUT "${icon}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/icons/hicolor/${size}x${size}/apps"
        COMMAND "${FENNIC_RSVG_CONVERT}" -w ${size} -h ${size} -a -f png -o "${icon}" "${FENNIC_ICON_SOURCE}"
        DEPENDS "${FENNIC_ICON_SOURCE}"
        COMMENT "Icon ${size}x${size}"
        VERBATIM)
      list(APPEND icon_outputs "${icon}")
    endforeach()
    add_custom_target(fennic_icons DEPENDS ${icon_outputs})
    add_dependencies(fennic fennic_icons)
  else()
    message(STATUS "rsvg-convert not found (librsvg2-bin): the program is built without its icon files")
  endif()
endmacro()
