# Cross build for 64-bit Windows with Debian's MinGW-w64 compilers. The posix
# thread model is the one whose C++ library has std::thread and std::mutex.
# The runtime (libgcc, libstdc++, winpthreads) is linked statically, so the
# executable needs no MinGW DLL beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_SYSTEM_VERSION 10.0)

set(FENNIC_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${FENNIC_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FENNIC_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${FENNIC_MINGW_TRIPLE}-windres)

# Headers and libraries come from the MinGW sysroot (and prefixes the build
# adds with CMAKE_PREFIX_PATH), never from the Linux host's /usr.
set(CMAKE_FIND_ROOT_PATH /usr/${FENNIC_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs (and GoogleTest's discovery) run under Wine's 64-bit loader.
# The caller sets WINEPREFIX, WINEDEBUG and keeps a wineserver running.
find_program(FENNIC_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(FENNIC_WINE64 NAMES wine64 wine)
# Through wine-run.sh, so that a Wine process that outlives a test does not
# hold CTest's pipe open.
if(FENNIC_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;${FENNIC_WINE64}")
endif()
