# Cross build for 64-bit Windows with Debian's mingw-w64 (GCC 12, the posix thread model), run
# under wine on the build machine:
#
#   cmake -S . -B build-win --toolchain cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release
#
# Packages: g++-mingw-w64-x86-64-posix; wine and wine64 to run the tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(kwz_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${kwz_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${kwz_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${kwz_mingw}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${kwz_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Fully static: libgcc, libstdc++ and winpthreads go into each executable, which then needs
# nothing but the system's own DLLs (KERNEL32.dll, msvcrt.dll).
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# ctest and test discovery run the Windows executables under wine. WINEDEBUG=-all keeps wine's
# own messages out of what the tests capture; mscoree and mshtml off keep a fresh prefix from
# asking for Mono and Gecko. WINEPREFIX comes from the environment (default ~/.wine).
find_program(KWZ_WINE NAMES wine wine64 PATHS /usr/bin /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(KWZ_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml=" ${KWZ_WINE}
      CACHE STRING "Runs the Windows executables on the build machine")
endif()
