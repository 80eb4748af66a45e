# 32-bit ARM Linux, hard-float: the processor family of the devices the
# libraries were made for. char is unsigned there and unaligned access costs,
# which is what this build is for. Foreign programs run through qemu-user,
# since binfmt_misc is not available everywhere we build.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(PICTAVO_CROSS_TRIPLE arm-linux-gnueabihf)
set(PICTAVO_CROSS_LOADER ld-linux-armhf.so.3)
include("${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake")
