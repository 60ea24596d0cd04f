# Cross toolchain for the Windows program: MinGW-w64 for x86_64 with POSIX
# threads (std::thread and std::mutex work), from Debian's packages.
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DLUMENHARBOR_WINDOWS_DEPS=PREFIX
#
# PREFIX is the folder scripts/build-windows-deps.sh prints (Qt, libmpg123,
# GoogleTest built for Windows). Libraries, headers, packages and pkg-config
# files are looked for there and in the MinGW sysroot only, never among the
# Linux ones; programs (moc, uic, rcc, pkg-config) are the build machine's.
# Test programs run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)

# The prefix also reaches the try_compile projects CMake makes on its own.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LUMENHARBOR_WINDOWS_DEPS)
if(NOT LUMENHARBOR_WINDOWS_DEPS AND DEFINED ENV{LUMENHARBOR_WINDOWS_DEPS})
  set(LUMENHARBOR_WINDOWS_DEPS "$ENV{LUMENHARBOR_WINDOWS_DEPS}")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${LUMENHARBOR_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(LUMENHARBOR_WINDOWS_DEPS)
  list(APPEND CMAKE_PREFIX_PATH ${LUMENHARBOR_WINDOWS_DEPS})
endif()

# pkg-config reads the Windows libraries' files only: with its default paths
# it would silently hand out the Linux libmpg123, libpulse, libcurl and FFmpeg.
set(ENV{PKG_CONFIG_LIBDIR} "${LUMENHARBOR_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
