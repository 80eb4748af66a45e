# Run by CTest: see CMakeLists.txt beside this file.
cmake_minimum_required(VERSION 3.25)

# Warnings that follow from what the package is, each said once:
# - link-to-shared-library-in-wrong-package, package-name-doesnt-match-sonames:
#   one package carries the libraries, their link names and headers and the
#   host, where Debian's archive would split them into libpictavo1.0.0.1,
#   libpictavo-dev and pictavo;
# - initial-upload-closes-no-bugs: the changelog closes no bug of Debian's,
#   as a package that is not uploaded there cannot;
# - maintscript-calls-ldconfig: CPack writes a postinst and postrm calling
#   ldconfig for any library under /usr/lib; the trigger that lintian asks
#   for is there too (debian/triggers).
set(justified
  link-to-shared-library-in-wrong-package
  package-name-doesnt-match-sonames
  initial-upload-closes-no-bugs
  maintscript-calls-ldconfig)

if(NOT LINTIAN)
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(uid STREQUAL "0")
    message(FATAL_ERROR "lintian is not installed (scripts/build-deps.txt lists it)")
  endif()
  message(STATUS "lintian is not installed: not checked")
  cmake_language(EXIT 77)
endif()
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE)
set(deb "${WORK_DIR}/pictavo_${VERSION}-1_${arch}.deb")
if(NOT EXISTS "${deb}")
  message(FATAL_ERROR "no ${deb}: package.deb makes it")
endif()
list(JOIN justified "," suppressed)
execute_process(
  COMMAND "${LINTIAN}" --fail-on error,warning --suppress-tags "${suppressed}" "${deb}"
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "lintian ${deb}:\n${out}")
if(NOT code EQUAL 0)
  message(FATAL_ERROR "lintian failed (exit ${code}):\n${out}${err}")
endif()
