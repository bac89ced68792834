# Libraries of the Windows build. Included by the top-level CMakeLists.txt
# when building for Windows; scripts/windows-deps.sh prepares the two
# prefixes below inside the build folder.
set(FENNIC_SODIUM_PREFIX "${CMAKE_BINARY_DIR}/deps/libsodium" CACHE PATH
    "Prefix of libsodium built for Windows (static)")
set(FENNIC_WEBVIEW2_DIR "" CACHE PATH
    "The restored Microsoft.Web.WebView2 package (the folder that holds build/native)")
set(FENNIC_ZLIB_PREFIX "${CMAKE_BINARY_DIR}/deps/zlib" CACHE PATH
    "Prefix of zlib built for Windows (static)")
set(FENNIC_LIBARCHIVE_PREFIX "${CMAKE_BINARY_DIR}/deps/libarchive" CACHE PATH
    "Prefix of libarchive built for Windows (static, zip with deflate through zlib)")
# Node.js for Windows that the Windows tests start under Wine: Wine 8 cannot
# run the runtime the bundles ship, so this is the older one that
# packaging/node-runtime records for the tests.
set(FENNIC_WINDOWS_NODE "${CMAKE_BINARY_DIR}/deps/node/node.exe" CACHE FILEPATH
    "node.exe for the Windows tests under Wine (scripts/windows-deps.sh fetches it)")

# The system's own APIs.
set(FENNIC_WINDOWS_SYSTEM_LIBRARIES
    ws2_32 iphlpapi winhttp crypt32 urlmon ole32 oleaut32 uuid shell32 shlwapi user32 advapi32 comdlg32 version)

# libsodium, linked statically: SODIUM_STATIC keeps its header from declaring
# the functions as DLL imports.
find_library(FENNIC_SODIUM_LIBRARY NAMES libsodium.a sodium
             PATHS "${FENNIC_SODIUM_PREFIX}/lib" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT FENNIC_SODIUM_LIBRARY OR NOT EXISTS "${FENNIC_SODIUM_PREFIX}/include/sodium.h")
  message(FATAL_ERROR "libsodium for Windows is not in ${FENNIC_SODIUM_PREFIX}: "
                      "scripts/windows-deps.sh builds it")
endif()
add_library(fennic_sodium STATIC IMPORTED)
set_target_properties(fennic_sodium PROPERTIES
  IMPORTED_LOCATION "${FENNIC_SODIUM_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${FENNIC_SODIUM_PREFIX}/include"
  INTERFACE_COMPILE_DEFINITIONS "SODIUM_STATIC=1")

# libarchive and the zlib it inflates with, both linked statically:
# LIBARCHIVE_STATIC keeps archive.h from declaring DLL imports.
find_library(FENNIC_ZLIB_LIBRARY NAMES libz.a
             PATHS "${FENNIC_ZLIB_PREFIX}/lib" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_library(FENNIC_LIBARCHIVE_LIBRARY NAMES libarchive.a
             PATHS "${FENNIC_LIBARCHIVE_PREFIX}/lib" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT FENNIC_ZLIB_LIBRARY OR NOT FENNIC_LIBARCHIVE_LIBRARY
   OR NOT EXISTS "${FENNIC_LIBARCHIVE_PREFIX}/include/archive.h")
  message(FATAL_ERROR "zlib or libarchive for Windows is not in ${FENNIC_ZLIB_PREFIX} and "
                      "${FENNIC_LIBARCHIVE_PREFIX}: scripts/windows-deps.sh builds them")
endif()
add_library(fennic_zlib STATIC IMPORTED)
set_target_properties(fennic_zlib PROPERTIES
  IMPORTED_LOCATION "${FENNIC_ZLIB_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${FENNIC_ZLIB_PREFIX}/include")
add_library(fennic_libarchive STATIC IMPORTED)
set_target_properties(fennic_libarchive PROPERTIES
  IMPORTED_LOCATION "${FENNIC_LIBARCHIVE_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${FENNIC_LIBARCHIVE_PREFIX}/include"
  INTERFACE_COMPILE_DEFINITIONS "LIBARCHIVE_STATIC=1"
  INTERFACE_LINK_LIBRARIES "fennic_zlib")

# nlohmann-json is header only, so Debian's headers serve the cross build too.
# They are reached through a folder of the build that holds nothing but a link
# to them: the host's /usr/include itself must never be on the include path.
find_path(FENNIC_NLOHMANN_JSON_INCLUDE nlohmann/json.hpp
          PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT FENNIC_NLOHMANN_JSON_INCLUDE)
  message(FATAL_ERROR "nlohmann/json.hpp not found: install nlohmann-json3-dev")
endif()
set(fennic_host_headers "${CMAKE_BINARY_DIR}/host-headers")
file(MAKE_DIRECTORY "${fennic_host_headers}")
file(CREATE_LINK "${FENNIC_NLOHMANN_JSON_INCLUDE}/nlohmann" "${fennic_host_headers}/nlohmann" SYMBOLIC)
add_library(nlohmann_json INTERFACE)
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
target_include_directories(nlohmann_json SYSTEM INTERFACE "${fennic_host_headers}")

# WebView2: the SDK's header and its loader. The loader's static library is
# built for MSVC's runtime (security cookie, control-flow guard) and does not
# link with MinGW, so the program links the loader DLL's import library and
# ships WebView2Loader.dll beside the executable.
if(NOT EXISTS "${FENNIC_WEBVIEW2_DIR}/build/native/include/WebView2.h")
  message(FATAL_ERROR "the WebView2 SDK package is not in '${FENNIC_WEBVIEW2_DIR}': "
                      "scripts/windows-deps.sh restores it")
endif()
set(FENNIC_WEBVIEW2_LOADER_DLL "${FENNIC_WEBVIEW2_DIR}/build/native/x64/WebView2Loader.dll")
# WebView2.h includes "EventToken.h", which MinGW-w64 ships as eventtoken.h;
# on a case-sensitive file system a header of that name forwards to it.
set(fennic_webview2_compat "${CMAKE_BINARY_DIR}/webview2-compat")
file(MAKE_DIRECTORY "${fennic_webview2_compat}")
file(CONFIGURE OUTPUT "${fennic_webview2_compat}/EventToken.h"
     CONTENT "#pragma once\n#include <eventtoken.h>\n")
# The IIDs of the SDK's interfaces, for __uuidof under MinGW-w64
# (cmake/webview2_uuids.cmake): <webview2_uuids.h>.
include("${CMAKE_CURRENT_LIST_DIR}/webview2_uuids.cmake")
fennic_webview2_uuids("${FENNIC_WEBVIEW2_DIR}/build/native/include/WebView2.h"
                      "${fennic_webview2_compat}/webview2_uuids.h")
add_library(fennic_webview2 SHARED IMPORTED)
set_target_properties(fennic_webview2 PROPERTIES
  IMPORTED_LOCATION "${FENNIC_WEBVIEW2_LOADER_DLL}"
  IMPORTED_IMPLIB "${FENNIC_WEBVIEW2_DIR}/build/native/x64/WebView2Loader.dll.lib")
target_include_directories(fennic_webview2 SYSTEM INTERFACE
  "${FENNIC_WEBVIEW2_DIR}/build/native/include" "${fennic_webview2_compat}")

set(FENNIC_PLATFORM_LIBRARIES fennic_sodium fennic_libarchive fennic_webview2 ${FENNIC_WINDOWS_SYSTEM_LIBRARIES})

# Windows 10 APIs, wide-character system calls, and no min/max macros.
add_compile_definitions(UNICODE _UNICODE NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)
