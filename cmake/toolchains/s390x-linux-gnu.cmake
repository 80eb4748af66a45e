# 64-bit IBM Z Linux: a big-endian target, to show that every file the
# libraries write is laid out the same whatever the host's byte order.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(PICTAVO_CROSS_TRIPLE s390x-linux-gnu)
set(PICTAVO_CROSS_LOADER ld64.so.1)
include("${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake")
