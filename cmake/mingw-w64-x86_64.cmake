# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 compilers (posix threads) against
# the toolchain that `scripts/windows.sh toolchain` builds: Qt, OpenSSL, zlib and Boost's headers
# in one prefix. Give its folder as PINGLARK_WIN_TOOLCHAIN (cache variable or environment):
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DPINGLARK_WIN_TOOLCHAIN="$(scripts/windows.sh path)" ...
# Test programs run under Wine through scripts/windows/wine-run.sh (CMAKE_CROSSCOMPILING_EMULATOR);
# they find their DLLs after `scripts/windows.sh deploy` of the build folder (`windows.sh build`).

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

if(NOT PINGLARK_WIN_TOOLCHAIN AND DEFINED ENV{PINGLARK_WIN_TOOLCHAIN})
  set(PINGLARK_WIN_TOOLCHAIN "$ENV{PINGLARK_WIN_TOOLCHAIN}")
endif()
if(NOT PINGLARK_WIN_TOOLCHAIN OR NOT EXISTS "${PINGLARK_WIN_TOOLCHAIN}/lib/cmake/Qt6/Qt6Config.cmake")
  message(FATAL_ERROR "PINGLARK_WIN_TOOLCHAIN must name the folder that `scripts/windows.sh path` "
    "prints (got '${PINGLARK_WIN_TOOLCHAIN}')")
endif()
set(PINGLARK_WIN_TOOLCHAIN "${PINGLARK_WIN_TOOLCHAIN}" CACHE PATH
  "Windows toolchain folder made by scripts/windows.sh toolchain")
# try_compile projects read this file again and see neither the cache nor the command line.
set(ENV{PINGLARK_WIN_TOOLCHAIN} "${PINGLARK_WIN_TOOLCHAIN}")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PINGLARK_WIN_TOOLCHAIN)

set(_pl_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER /usr/bin/${_pl_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER /usr/bin/${_pl_triple}-g++-posix)
set(CMAKE_RC_COMPILER /usr/bin/${_pl_triple}-windres)
set(CMAKE_AR /usr/bin/${_pl_triple}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/${_pl_triple}-gcc-ranlib-posix CACHE FILEPATH "")

# Headers and libraries come from the toolchain and the compiler's own Windows folder only,
# never from the host's /usr/include or /usr/lib; programs (moc, rcc, uic, lrelease) from the host.
set(CMAKE_FIND_ROOT_PATH "${PINGLARK_WIN_TOOLCHAIN}" /usr/${_pl_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
list(APPEND CMAKE_PREFIX_PATH "${PINGLARK_WIN_TOOLCHAIN}")

# Qt was cross-built with Debian's host tools of the same release.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

set(OPENSSL_ROOT_DIR "${PINGLARK_WIN_TOOLCHAIN}")
set(OPENSSL_USE_STATIC_LIBS OFF)
set(ZLIB_ROOT "${PINGLARK_WIN_TOOLCHAIN}")
set(ZLIB_INCLUDE_DIR "${PINGLARK_WIN_TOOLCHAIN}/include" CACHE PATH "")
set(ZLIB_LIBRARY "${PINGLARK_WIN_TOOLCHAIN}/lib/libz.dll.a" CACHE FILEPATH "")
# Boost is headers only here (Asio, Beast); FindBoost finds them without a BoostConfig.cmake.
set(BOOST_ROOT "${PINGLARK_WIN_TOOLCHAIN}")
set(Boost_NO_SYSTEM_PATHS ON)

get_filename_component(_pl_runner "${CMAKE_CURRENT_LIST_DIR}/../scripts/windows/wine-run.sh" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_pl_runner}")
