# Where `cmake --install` and the package put things. On Debian and its
# derivatives the libraries go to the multiarch folder (lib/x86_64-linux-gnu),
# as Debian's own builds put them (debhelper passes the same
# CMAKE_INSTALL_LIBDIR); GNUInstallDirs alone does so only for a /usr prefix
# given when configuring, not for the package made from a /usr/local build.
include_guard(GLOBAL)
if(NOT DEFINED CMAKE_INSTALL_LIBDIR AND CMAKE_SYSTEM_NAME STREQUAL "Linux"
   AND CMAKE_LIBRARY_ARCHITECTURE AND EXISTS /etc/debian_version)
  set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH
      "Object code libraries (lib/<multiarch tuple> on Debian)")
endif()
include(GNUInstallDirs)
