# Cross-build for 32-bit Linux (Debian g++-i686-linux-gnu). The programs and
# tests run under QEMU's user-mode emulator (Debian qemu-user), so that a
# machine without 32-bit support runs the whole test suite.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(TARVIK_CROSS_PREFIX i686-linux-gnu)
set(CMAKE_C_COMPILER ${TARVIK_CROSS_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${TARVIK_CROSS_PREFIX}-g++)

set(TARVIK_TARGET_ROOT /usr/${TARVIK_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH ${TARVIK_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest, test discovery and the tests' own child programs run 32-bit code through this.
# -L makes the target root the program's "/" for the loader and its libraries;
# LD_LIBRARY_PATH=/lib keeps the loader on that root's libraries. Without it the
# loader follows the build machine's /etc/ld.so.cache to the 32-bit libraries of
# Debian's libc6-i386 (/usr/lib32), a C library of another release than the
# loader, and the first thread or fork() of a program hangs.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386 -L ${TARVIK_TARGET_ROOT} -E LD_LIBRARY_PATH=/lib)
