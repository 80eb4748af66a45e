# 64-bit ARM Linux: the processor of today's handhelds.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(PICTAVO_CROSS_TRIPLE aarch64-linux-gnu)
set(PICTAVO_CROSS_LOADER ld-linux-aarch64.so.1)
include("${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake")
