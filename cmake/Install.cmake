# What `cmake --install` puts where: the two libraries and the platform layer
# they share, the host with its manual page and shell completion, one header
# per library, a CMake package per library (find_package(Pictavo),
# find_package(Sandrel)), pkg-config files and the licence.
# Included once every target exists, at the end of the top-level list file.
include_guard(GLOBAL)
include("${CMAKE_CURRENT_LIST_DIR}/InstallDirs.cmake")
include(CMakePackageConfigHelpers)

# Installed, each library finds libDevicePlatform beside itself. The host
# links neither library; it opens them from the lib folder next to its own.
set_target_properties(Pictavo Sandrel device_platform PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(device_platform PROPERTIES EXPORT_NAME DevicePlatform)

set(PICTAVO_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake")

# Both libraries link the platform layer, so both packages load its imported
# target; it has an export set of its own.
install(TARGETS device_platform EXPORT DevicePlatformTargets
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}")
install(EXPORT DevicePlatformTargets
  NAMESPACE DevicePlatform::
  DESTINATION "${PICTAVO_CMAKE_DIR}/DevicePlatform")

install(TARGETS pictavo RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
if(PICTAVO_MANUAL)
  install(FILES "${PICTAVO_MANUAL}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
endif()
# The folders bash-completion and zsh look in for packaged completions.
install(FILES "${PROJECT_SOURCE_DIR}/host/completion/pictavo.bash"
  DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions" RENAME pictavo)
install(FILES "${PROJECT_SOURCE_DIR}/host/completion/_pictavo"
  DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/zsh/vendor-completions")
# Debian's documentation files: the licence in its machine-readable form and
# the package's changelog, compressed as Debian ships it.
install(FILES "${PROJECT_SOURCE_DIR}/debian/copyright"
  DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/pictavo")
find_program(PICTAVO_GZIP gzip REQUIRED)
set(changelog "${PROJECT_BINARY_DIR}/package/changelog.Debian.gz")
add_custom_command(OUTPUT "${changelog}"
  COMMAND sh -c "'${PICTAVO_GZIP}' -9n < '${PROJECT_SOURCE_DIR}/debian/changelog' > '${changelog}'"
  DEPENDS "${PROJECT_SOURCE_DIR}/debian/changelog"
  VERBATIM)
add_custom_target(pictavo-changelog ALL DEPENDS "${changelog}")
install(FILES "${changelog}" DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/pictavo")

foreach(package Pictavo Sandrel)
  string(TOLOWER "${package}" lower)
  install(TARGETS ${package} EXPORT ${package}Targets
    LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}")
  install(FILES "${PROJECT_SOURCE_DIR}/${lower}/include/${lower}/${lower}.h"
    DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/${lower}")
  install(EXPORT ${package}Targets
    NAMESPACE ${package}::
    DESTINATION "${PICTAVO_CMAKE_DIR}/${package}")

  configure_package_config_file(
    "${CMAKE_CURRENT_LIST_DIR}/${package}Config.cmake.in"
    "${PROJECT_BINARY_DIR}/package/${package}Config.cmake"
    INSTALL_DESTINATION "${PICTAVO_CMAKE_DIR}/${package}")
  # Any 1.x satisfies find_package(Pictavo 1.0). The SONAME still carries
  # all four parts, so a program is bound to the build it was linked with.
  write_basic_package_version_file(
    "${PROJECT_BINARY_DIR}/package/${package}ConfigVersion.cmake"
    VERSION "${PROJECT_VERSION}"
    COMPATIBILITY SameMajorVersion)
  install(FILES
    "${PROJECT_BINARY_DIR}/package/${package}Config.cmake"
    "${PROJECT_BINARY_DIR}/package/${package}ConfigVersion.cmake"
    DESTINATION "${PICTAVO_CMAKE_DIR}/${package}")

  # pkg-config files name the prefix they are installed under, as a plain
  # path (-I/usr/include): it is known only at install time, which may give
  # another prefix than the build's (--prefix, the package's /usr). The
  # template is filled now but for that prefix, and then at install time.
  set(PICTAVO_PC_PREFIX "@PICTAVO_INSTALL_PREFIX@")
  configure_file("${CMAKE_CURRENT_LIST_DIR}/${lower}.pc.in"
    "${PROJECT_BINARY_DIR}/package/${lower}.pc.in" @ONLY)
  install(CODE "
    set(PICTAVO_INSTALL_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file(\"${PROJECT_BINARY_DIR}/package/${lower}.pc.in\"
      \"${PROJECT_BINARY_DIR}/package/installed/${lower}.pc\" @ONLY)")
  install(FILES "${PROJECT_BINARY_DIR}/package/installed/${lower}.pc"
    DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
endforeach()

include("${CMAKE_CURRENT_LIST_DIR}/Package.cmake")
