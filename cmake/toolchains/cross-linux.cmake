# Shared part of the Linux cross toolchains: Debian's cross compilers
# (g++-<triple>) and their target root under /usr/<triple>. Set
# PICTAVO_CROSS_TRIPLE before including.
set(CMAKE_C_COMPILER ${PICTAVO_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${PICTAVO_CROSS_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${PICTAVO_CROSS_TRIPLE})

# The target's own libraries for the display tests, unpacked from Debian's
# packages by scripts/target-libraries.sh (libX11 to link the tests'
# painter, libxcb and libxcb-shm that the X11 backend opens at run time).
# The headers are the build machine's: they are the same for every
# architecture, and the libraries are built from the same sources.
set(PICTAVO_TARGET_ROOT "" CACHE PATH
    "Debian packages of the target unpacked here (scripts/target-libraries.sh)")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PICTAVO_TARGET_ROOT)
set(CMAKE_FIND_ROOT_PATH /usr/${PICTAVO_CROSS_TRIPLE})
if(PICTAVO_TARGET_ROOT)
  set(target_libraries "${PICTAVO_TARGET_ROOT}/usr/lib/${PICTAVO_CROSS_TRIPLE}")
  list(PREPEND CMAKE_FIND_ROOT_PATH "${PICTAVO_TARGET_ROOT}")
  list(APPEND CMAKE_FIND_ROOT_PATH /)
  # What libX11 needs in turn (libxcb, libXau, ...), for the linker only.
  foreach(kind EXE SHARED)
    string(APPEND CMAKE_${kind}_LINKER_FLAGS_INIT " -Wl,-rpath-link,${target_libraries}")
  endforeach()
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs, and GoogleTest's discovery of their cases, run under the
# user-mode emulator, called explicitly (binfmt_misc is not available
# everywhere we build), through the cross compiler's own loader
# (PICTAVO_CROSS_LOADER), which finds the C library there and the
# unpacked libraries on its library path. Not through qemu's -L: that
# redirects every absolute path that exists under the target root, "/"
# itself included, so a program walking a path from "/" would find the
# cross compiler's folders instead of the machine's. Programs the tests
# start in turn (Xvfb, Sway) are the build machine's own and run natively.
find_program(PICTAVO_QEMU qemu-${CMAKE_SYSTEM_PROCESSOR} REQUIRED)
set(target_library_path "/usr/${PICTAVO_CROSS_TRIPLE}/lib")
if(PICTAVO_TARGET_ROOT)
  string(PREPEND target_library_path "${target_libraries}:")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${PICTAVO_QEMU};/usr/${PICTAVO_CROSS_TRIPLE}/lib/${PICTAVO_CROSS_LOADER};--library-path;${target_library_path}")
