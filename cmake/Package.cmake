# The Debian package, made by `cpack` in the build folder:
# pictavo_1.0.0.1_<arch>.deb with everything `cmake --install` puts in place,
# under /usr.
include_guard(GLOBAL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pictavo)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The Pictavo developers")
set(CPACK_PACKAGE_CONTACT "The Pictavo developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "converts BMP files to another colour depth and captures a band of the display")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "The Pictavo library saves a band of the display as a 24-bit BMP file and\n"
  "rewrites BMP files at 1, 4, 8, 16, 24 or 32 bits per pixel. The Sandrel\n"
  "library reports the size of the screen. The pictavo command calls them\n"
  "from the command line. Headers, CMake and pkg-config files included.")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # pictavo_1.0.0.1_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
# dpkg-shlibdeps finds what the binaries link (libc6, libstdc++6, libgcc-s1)
# with the least versions; the platform layer is the package's own.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${PROJECT_BINARY_DIR}/bin")
# The display backends open these at run time; conversion needs neither.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libx11-6, libwayland-client0")
include(CPack)
