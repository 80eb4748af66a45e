# Run by CTest: see CMakeLists.txt beside this file.
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/../support/run_checked.cmake")

function(expect what have want)
  if(NOT have STREQUAL want)
    message(FATAL_ERROR "${what}: have '${have}', want '${want}'")
  endif()
endfunction()

# The installed host, run on the sample: its version, and a conversion of
# the right size (240 x 348 at 4 bits: headers, 16 palette entries, rows of
# 120 bytes).
function(check_host host)
  run("${host}" --version)
  expect("${host} --version" "${out}" "pictavo ${VERSION}\n")
  file(REMOVE "${WORK_DIR}/out-4.bmp")
  run("${host}" convert "${SOURCE_DIR}/samples/sample.bmp" "${WORK_DIR}/out-4.bmp" --depth 4)
  file(SIZE "${WORK_DIR}/out-4.bmp" size)
  expect("converted by ${host}" "${size}" 41878)
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
run(dpkg --print-architecture)
string(STRIP "${out}" arch)
execute_process(COMMAND dpkg-architecture -qDEB_HOST_MULTIARCH OUTPUT_VARIABLE multiarch
  OUTPUT_STRIP_TRAILING_WHITESPACE)
set(deb "${WORK_DIR}/pictavo_${VERSION}-1_${arch}.deb")
run("${CPACK}" -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${WORK_DIR}")
if(NOT EXISTS "${deb}")
  file(GLOB made "${WORK_DIR}/*.deb")
  message(FATAL_ERROR "no ${deb}; cpack made: ${made}")
endif()

# The fields: the name, the version, what it links and what it loads.
run(dpkg-deb --field "${deb}" Package Version Depends Recommends)
foreach(want "Package: pictavo" "Version: ${VERSION}-1" "Recommends: libxcb1, libxcb-shm0")
  string(FIND "${out}" "${want}\n" at)
  if(at LESS 0)
    message(FATAL_ERROR "the package's fields lack '${want}':\n${out}")
  endif()
endforeach()
foreach(library libc6 libstdc\\+\\+6 libgcc-s1)
  if(NOT out MATCHES "Depends: [^\n]*${library} \\(>= [0-9.]+\\)")
    message(FATAL_ERROR "the package does not depend on ${library}:\n${out}")
  endif()
endforeach()

# The files, where Debian's tools look for them.
run(dpkg-deb --contents "${deb}")
# Libraries in the multiarch folder; the changelog and the licence where
# Debian's tools look for them.
set(files
  usr/bin/pictavo
  usr/lib/${multiarch}/libPictavo.so.${VERSION}
  usr/lib/${multiarch}/libSandrel.so.${VERSION}
  usr/lib/${multiarch}/libDevicePlatform.so.${VERSION}
  usr/lib/${multiarch}/pkgconfig/pictavo.pc
  usr/include/pictavo/pictavo.h
  usr/include/pictavo/platform/afx.h
  usr/include/sandrel/sandrel.h
  usr/lib/${multiarch}/cmake/Pictavo/PictavoConfigVersion.cmake
  usr/share/bash-completion/completions/pictavo
  usr/share/zsh/vendor-completions/_pictavo
  usr/share/doc/pictavo/copyright
  usr/share/doc/pictavo/changelog.Debian.gz)
if(WITH_MANUAL)
  list(APPEND files usr/share/man/man1/pictavo.1.gz)
endif()
foreach(f ${files})
  string(FIND "${out}" " ./${f}\n" at)
  if(at LESS 0)
    message(FATAL_ERROR "the package lacks /${f}:\n${out}")
  endif()
endforeach()

# The symbols are in the -dbgsym package, not in the binaries.
if(NOT EXISTS "${WORK_DIR}/pictavo-dbgsym_${VERSION}-1_${arch}.ddeb")
  message(FATAL_ERROR "no pictavo-dbgsym package beside ${deb}")
endif()

# Unpacked anywhere, the host finds its libraries beside it.
run(dpkg-deb --extract "${deb}" "${WORK_DIR}/unpacked")
foreach(binary usr/bin/pictavo usr/lib/${multiarch}/libPictavo.so.${VERSION})
  run(readelf --sections --wide "${WORK_DIR}/unpacked/${binary}")
  if(out MATCHES "[.]debug_info|[.]symtab")
    message(FATAL_ERROR "/${binary} is not stripped")
  endif()
endforeach()
# The changelog's entry is this package's version.
run(sh -c "gzip -dc '${WORK_DIR}/unpacked/usr/share/doc/pictavo/changelog.Debian.gz' | head -n 1")
expect("the changelog's first line" "${out}" "pictavo (${VERSION}-1) unstable; urgency=medium\n")
check_host("${WORK_DIR}/unpacked/usr/bin/pictavo")

# Installed for real: dpkg checks the declared dependencies against the
# system, runs ldconfig, and takes everything away again on removal.
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND dpkg-query -W "-f=\${Status}" pictavo OUTPUT_VARIABLE status ERROR_QUIET)
if(NOT uid STREQUAL "0")
  message(STATUS "dpkg -i not tried: it needs root")
elseif(status MATCHES "installed|config-files|unpacked")
  message(STATUS "dpkg -i not tried: a pictavo package is installed on this system already")
else()
  run(dpkg --install "${deb}")
  check_host(/usr/bin/pictavo)
  # pkg-config names the installed folders by plain paths.
  run(pkg-config --variable=includedir --variable=libdir pictavo)
  expect("pkg-config's folders" "${out}" "/usr/include /usr/lib/${multiarch}\n")
  run(pkg-config --cflags --libs pictavo sandrel)
  string(STRIP "${out}" flags)
  expect("pkg-config --cflags --libs" "${flags}" "-lPictavo -lSandrel")
  # Purged, not only removed: dpkg would otherwise remember the package.
  run(dpkg --purge pictavo)
  foreach(f ${files})
    if(EXISTS "/${f}")
      message(FATAL_ERROR "/${f} is left after dpkg --purge")
    endif()
  endforeach()
  execute_process(COMMAND dpkg-query -W pictavo RESULT_VARIABLE known OUTPUT_QUIET ERROR_QUIET)
  if(known EQUAL 0)
    message(FATAL_ERROR "dpkg still knows pictavo after --purge")
  endif()
endif()
message(STATUS "package ${deb} checked")
