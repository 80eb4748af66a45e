# Shared part of the Linux cross toolchains: Debian's cross compilers
# (g++-<triple>) and their target root under /usr/<triple>. Set
# PICTAVO_CROSS_TRIPLE before including.
set(CMAKE_C_COMPILER ${PICTAVO_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${PICTAVO_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${PICTAVO_CROSS_TRIPLE})

set(CMAKE_FIND_ROOT_PATH /usr/${PICTAVO_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs, and GoogleTest's discovery of their cases, run under the
# user-mode emulator; -L points it at the target's loader and C library.
find_program(PICTAVO_QEMU qemu-${CMAKE_SYSTEM_PROCESSOR} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${PICTAVO_QEMU};-L;/usr/${PICTAVO_CROSS_TRIPLE}")
