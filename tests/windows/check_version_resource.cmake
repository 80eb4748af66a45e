# Reads the version resource back from the resource section of the built
# DLLs, without the system's version API: the resource directory (objdump -p)
# and the raw bytes of .rsrc (objcopy).
#   cmake -DOBJDUMP=<objdump> -DOBJCOPY=<objcopy> -DWORK=<folder> -P check_version_resource.cmake <dll>...
set(failures "")
set(dlls "")
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(CMAKE_ARGV${i} MATCHES "\\.dll$")
    list(APPEND dlls "${CMAKE_ARGV${i}}")
  endif()
endforeach()
if(NOT dlls)
  message(FATAL_ERROR "no DLL given")
endif()

# Little-endian hex of the fixed part of VS_FIXEDFILEINFO: signature
# 0xFEEF04BD, structure version 1.0, file version 1.0.0.1, product version
# 1.0.0.1 (each as a high and a low double word).
set(fixed "bd04effe" "00000100" "00000100" "01000000" "00000100" "01000000")
string(JOIN "" fixed ${fixed})
# "Translation" in UTF-16LE, its padding to 32 bits, then 0x0409 and 1200.
set(translation "5400720061006e0073006c006100740069006f006e000000" "0000" "0904b004")
string(JOIN "" translation ${translation})
# The string table's key "040904B0" in UTF-16LE.
set(string_table "300034003000390030003400420030000000")

foreach(dll IN LISTS dlls)
  get_filename_component(name "${dll}" NAME_WE)
  execute_process(COMMAND "${OBJDUMP}" -p "${dll}" OUTPUT_VARIABLE dump RESULT_VARIABLE result)
  # Type 16 (RT_VERSION), then its one name entry, then the language.
  if(NOT result EQUAL 0 OR NOT dump MATCHES "Entry: ID: 0x000010,[^\n]*\n[^\n]*\n[^\n]*Entry: ID: 0x000001,[^\n]*\n[^\n]*\n[^\n]*Entry: ID: 0x000409,")
    string(APPEND failures "\n  ${name}: no RT_VERSION resource 1 in language 0x0409")
  endif()
  set(section "${WORK}/${name}.rsrc")
  execute_process(COMMAND "${OBJCOPY}" -O binary -j .rsrc "${dll}" "${section}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    string(APPEND failures "\n  ${name}: no resource section")
    continue()
  endif()
  file(READ "${section}" bytes HEX)
  foreach(part fixed translation string_table)
    string(FIND "${bytes}" "${${part}}" at)
    if(at EQUAL -1)
      string(APPEND failures "\n  ${name}: ${part} not found")
    endif()
  endforeach()
  message(STATUS "${name}: version 1.0.0.1, U.S. English, Unicode")
endforeach()
if(failures)
  message(FATAL_ERROR "version resources differ:${failures}")
endif()
