# Programs the build itself runs (image/'s table maker) run under Wine in a
# Windows cross build, in the prefix the tests use, started without a
# display. Looked for through the shell: find_program insists on ".exe" for
# a Windows target.
include_guard(GLOBAL)
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  execute_process(COMMAND sh -c "command -v wine" OUTPUT_VARIABLE PICTAVO_WINE OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT PICTAVO_WINE)
    message(FATAL_ERROR "The build runs a program of its own: it needs Wine (Debian: wine wine64)")
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env --unset=DISPLAY
      WINEPREFIX=${PROJECT_BINARY_DIR}/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= ${PICTAVO_WINE})
endif()
