# GoogleTest built from source with the target's compiler, for cross builds:
# Debian's libgtest-dev carries libraries for the build machine only, but it
# ships the sources in /usr/src/googletest. Gives the targets that
# find_package(GTest) gives natively: GTest::gtest, GTest::gtest_main,
# GTest::gmock, GTest::gmock_main. A test tree can use it as
#   if(CMAKE_CROSSCOMPILING)
#     include(${PROJECT_SOURCE_DIR}/cmake/toolchains/GoogleTest.cmake)
#   else()
#     find_package(GTest REQUIRED)
#   endif()
include_guard(GLOBAL)

set(PICTAVO_GOOGLETEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH
    "GoogleTest sources to build for the target (Debian: libgtest-dev)")
if(NOT EXISTS "${PICTAVO_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt")
  message(FATAL_ERROR "No GoogleTest sources in ${PICTAVO_GOOGLETEST_SOURCE_DIR} "
                      "(Debian: libgtest-dev libgmock-dev)")
endif()

set(INSTALL_GTEST OFF)
# SYSTEM: our warning set is not GoogleTest's business; EXCLUDE_FROM_ALL:
# only what a test links is built.
add_subdirectory("${PICTAVO_GOOGLETEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/googletest"
                 EXCLUDE_FROM_ALL SYSTEM)
foreach(library gtest gtest_main gmock gmock_main)
  if(TARGET ${library} AND NOT TARGET GTest::${library})
    add_library(GTest::${library} ALIAS ${library})
  endif()
endforeach()
set(GTest_FOUND TRUE)
