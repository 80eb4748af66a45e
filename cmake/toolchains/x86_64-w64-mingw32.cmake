# 64-bit Windows with mingw-w64 and the real Win32 API headers. The
# posix-threads variant of the compiler, because GoogleTest and std::mutex
# need its threads.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PICTAVO_CROSS_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${PICTAVO_CROSS_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PICTAVO_CROSS_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PICTAVO_CROSS_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PICTAVO_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes (and winpthread) go into each module, so that the
# DLLs and programs need nothing beside them but the system's own libraries.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
