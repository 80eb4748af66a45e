# Run by CTest: install, build the example against the install tree, run it
# and the installed host, then move the tree and run them again.
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/../support/run_checked.cmake")

function(expect_file path)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "missing from the install tree: ${path}")
  endif()
endfunction()

function(expect_size path size)
  expect_file("${path}")
  file(SIZE "${path}" have)
  if(NOT have EQUAL size)
    message(FATAL_ERROR "${path}: have ${have} bytes, want ${size}")
  endif()
endfunction()

set(prefix "${WORK_DIR}/prefix")
set(sample "${SOURCE_DIR}/samples/sample.bmp")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

run("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")
foreach(f
    bin/pictavo
    ${LIBDIR}/libPictavo.so.1.0.0.1
    ${LIBDIR}/libSandrel.so.1.0.0.1
    ${LIBDIR}/libDevicePlatform.so.1.0.0.1
    include/pictavo/pictavo.h
    include/pictavo/platform/afx.h
    include/sandrel/sandrel.h
    share/bash-completion/completions/pictavo
    share/zsh/vendor-completions/_pictavo
    share/doc/pictavo/copyright
    ${LIBDIR}/cmake/Pictavo/PictavoConfig.cmake
    ${LIBDIR}/cmake/Pictavo/PictavoConfigVersion.cmake
    ${LIBDIR}/cmake/Sandrel/SandrelConfig.cmake
    ${LIBDIR}/cmake/Sandrel/SandrelConfigVersion.cmake
    ${LIBDIR}/pkgconfig/pictavo.pc
    ${LIBDIR}/pkgconfig/sandrel.pc)
  expect_file("${prefix}/${f}")
endforeach()
if(EXISTS "${prefix}/include/platform")
  message(FATAL_ERROR "the platform headers are at the top of the include root")
endif()

# 240 x 348 at 8 bits: headers, 256 palette entries, rows of 240 bytes.
set(size_at_8 84598)
# 240 x 348 at 4 bits: headers, 16 palette entries, rows of 120 bytes.
set(size_at_4 41878)

# The CMake package, built with the same compiler and flags as the build.
run("${CMAKE_COMMAND}" -S "${SOURCE_DIR}/examples/consumer" -B "${WORK_DIR}/consumer"
    -G "${GENERATOR}" "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_C_COMPILER=${C_COMPILER}"
    "-DCMAKE_C_FLAGS=${C_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
run("${CMAKE_COMMAND}" --build "${WORK_DIR}/consumer")
run("${WORK_DIR}/consumer/consumer" "${sample}" "${WORK_DIR}/cmake-8.bmp" 8)
if(NOT out MATCHES "BMPWGAConvertBits returned 999\nscreen [0-9]+ x [0-9]+\n")
  message(FATAL_ERROR "unexpected output of the consumer:\n${out}")
endif()
expect_size("${WORK_DIR}/cmake-8.bmp" ${size_at_8})

# Versions: the example asks for 1.0 and gets 1.0.0.1; 2.0 is refused. (A
# language, so that find_package searches the multiarch lib folder.)
file(WRITE "${WORK_DIR}/two/CMakeLists.txt"
  "cmake_minimum_required(VERSION 3.25)\nproject(Two LANGUAGES C)\nfind_package(Pictavo 2.0 REQUIRED)\n")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${WORK_DIR}/two" -B "${WORK_DIR}/two/build"
  "-DCMAKE_PREFIX_PATH=${prefix}" RESULT_VARIABLE code OUTPUT_QUIET ERROR_VARIABLE err)
if(code EQUAL 0 OR NOT err MATCHES "version: 1.0.0.1")
  message(FATAL_ERROR "find_package(Pictavo 2.0) did not refuse version 1.0.0.1:\n${err}")
endif()

# The platform layer's headers, as this tree includes them.
file(WRITE "${WORK_DIR}/platform/CMakeLists.txt"
  "cmake_minimum_required(VERSION 3.25)\nproject(PlatformUser LANGUAGES CXX)\n"
  "find_package(Pictavo 1.0 REQUIRED)\nadd_executable(platform_user main.cpp)\n"
  "target_link_libraries(platform_user PRIVATE DevicePlatform::DevicePlatform)\n")
file(WRITE "${WORK_DIR}/platform/main.cpp"
  "#include \"platform/afx.h\"\nint main() { return 0; }\n")
run("${CMAKE_COMMAND}" -S "${WORK_DIR}/platform" -B "${WORK_DIR}/platform/build" -G "${GENERATOR}"
    "-DCMAKE_PREFIX_PATH=${prefix}")
run("${CMAKE_COMMAND}" --build "${WORK_DIR}/platform/build")

# pkg-config, with a plain compiler command.
if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} "${prefix}/${LIBDIR}/pkgconfig")
  run("${PKG_CONFIG}" --modversion pictavo sandrel)
  if(NOT out STREQUAL "1.0.0.1\n1.0.0.1\n")
    message(FATAL_ERROR "pkg-config versions: ${out}")
  endif()
  run("${PKG_CONFIG}" --cflags --libs pictavo sandrel)
  string(STRIP "${out}" flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  separate_arguments(extra UNIX_COMMAND "${C_FLAGS} ${LINKER_FLAGS}")
  run("${C_COMPILER}" ${extra} "${SOURCE_DIR}/examples/consumer/main.c" ${flags}
      "-Wl,-rpath,${prefix}/${LIBDIR}" -o "${WORK_DIR}/consumer-pc")
  run("${WORK_DIR}/consumer-pc" "${sample}" "${WORK_DIR}/pc-8.bmp" 8)
  expect_size("${WORK_DIR}/pc-8.bmp" ${size_at_8})
endif()

# The installed host finds the installed libraries, also after the whole
# tree has moved.
run("${prefix}/bin/pictavo" convert "${sample}" "${WORK_DIR}/host-4.bmp" --depth 4)
expect_size("${WORK_DIR}/host-4.bmp" ${size_at_4})
file(RENAME "${prefix}" "${WORK_DIR}/moved")
run("${WORK_DIR}/moved/bin/pictavo" convert "${sample}" "${WORK_DIR}/moved-4.bmp" --depth 4)
expect_size("${WORK_DIR}/moved-4.bmp" ${size_at_4})
message(STATUS "install tree consumed")
