# Windows x64 build on a Debian host: mingw-w64 with POSIX threads (std::thread and
# std::mutex need them), static C and C++ runtimes, tests run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# No mingw DLL at run time: libgcc, libstdc++ and winpthread are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Only the mingw sysroot and the cross-built third-party folder are searched: the host's
# own headers and CMake packages are Linux ones and must never be picked up.
set(ZR24_WINDOWS_DEPS_PREFIX "" CACHE PATH "Folder of the third-party libraries built for mingw")
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${ZR24_WINDOWS_DEPS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under wine in a prefix of the build's own, without a display, a proxy
# or wine's "fixme" chatter; its error messages stay (scripts/wine-run.sh). The prefix is
# made by the wine_prefix test fixture.
find_program(ZR24_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(ZR24_WINE64 NAMES wine64 REQUIRED)
set(ZR24_WINEPREFIX "${CMAKE_BINARY_DIR}/wine-prefix" CACHE PATH "Wine prefix of the tests")
set(CMAKE_CROSSCOMPILING_EMULATOR
    /usr/bin/env -u DISPLAY -u WAYLAND_DISPLAY -u http_proxy -u https_proxy -u HTTP_PROXY
    -u HTTPS_PROXY -u all_proxy -u ALL_PROXY WINEPREFIX=${ZR24_WINEPREFIX} WINEDEBUG=fixme-all
    ZR24_WINE64=${ZR24_WINE64} ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
