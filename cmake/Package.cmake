# The Debian package, made by `cpack` in the build folder:
# pictavo_1.0.0.1-1_<arch>.deb with everything `cmake --install` puts in
# place, under /usr, its binaries stripped; their debugging symbols go to
# pictavo-dbgsym_1.0.0.1-1_<arch>.ddeb.
include_guard(GLOBAL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pictavo)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The Pictavo developers")
# Debian's tools want a maintainer with an address; a packager sets theirs.
set(PICTAVO_PACKAGE_MAINTAINER "Pictavo developers <pictavo@example.org>" CACHE STRING
    "The Maintainer field of the Debian package: a name and an address")
set(CPACK_PACKAGE_CONTACT "${PICTAVO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "converts BMP files to another colour depth and captures a band of the display")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "The Pictavo library saves a band of the display as a 24-bit BMP file and\n"
  "rewrites BMP files at 1, 4, 8, 16, 24 or 32 bits per pixel. The Sandrel\n"
  "library reports the size of the screen. The pictavo command calls them\n"
  "from the command line. Headers, CMake and pkg-config files included.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The Debian revision of the packaging, as debian/changelog's entry has it.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # pictavo_1.0.0.1-1_amd64.deb
# Stripped binaries; the symbols go to the -dbgsym package beside.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
# The libraries are public (in the multiarch folder): a shlibs file tells
# packages built against them what to depend on, and dpkg's trigger runs
# ldconfig. (CPack also calls ldconfig from the postinst and postrm it
# writes for any library under /usr/lib: run twice, to no harm.)
set(shlibs "")
foreach(library Pictavo Sandrel DevicePlatform)
  string(APPEND shlibs "lib${library} ${PROJECT_VERSION} pictavo (>= ${PROJECT_VERSION})\n")
endforeach()
file(WRITE "${PROJECT_BINARY_DIR}/package/shlibs" "${shlibs}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  "${PROJECT_BINARY_DIR}/package/shlibs" "${PROJECT_SOURCE_DIR}/debian/triggers")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# dpkg-shlibdeps finds what the binaries link (libc6, libstdc++6, libgcc-s1)
# with the least versions; the platform layer is the package's own.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${PROJECT_BINARY_DIR}/bin")
# The display backends open these at run time; conversion needs neither.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libxcb1, libxcb-shm0")
include(CPack)
