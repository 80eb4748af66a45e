# Hardening of the code that ships (the libraries and the host), applied per
# target like the warning set: stack-clash protection, so that no frame can
# step over the guard page of a small thread stack into other memory; the
# stack protector; fortified C library calls in optimised builds without a
# sanitizer (the sanitizers do their own checking, and an unoptimised build
# cannot fortify); and relocations made read-only and bound at load. Each is
# used only where the compiler and linker take it: the cross compilers and
# mingw-w64 lack some.
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)

add_library(pictavo_hardening INTERFACE)

# Compiled and linked with the flags, since mingw-w64 needs the protector's
# library at link time.
function(pictavo_try_hardening variable flags)
  set(CMAKE_REQUIRED_FLAGS "${flags} -Werror")
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_source_compiles("
    #include <cstring>
    int main(int argc, char** argv) {
      char buffer[64];
      std::strcpy(buffer, argv[0] + (argc > 64 ? 64 : 0));
      return buffer[argc];
    }" ${variable})
  set(${variable} ${${variable}} PARENT_SCOPE)
endfunction()

foreach(flag -fstack-clash-protection -fstack-protector-strong)
  string(MAKE_C_IDENTIFIER "PICTAVO_HAS${flag}" variable)
  pictavo_try_hardening(${variable} "${flag}")
  if(${variable})
    target_compile_options(pictavo_hardening INTERFACE ${flag})
    target_link_options(pictavo_hardening INTERFACE ${flag})
  endif()
endforeach()

if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  pictavo_try_hardening(PICTAVO_HAS_FORTIFY "-O2 -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2")
  if(PICTAVO_HAS_FORTIFY)
    set(optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
    target_compile_options(pictavo_hardening INTERFACE
      "$<${optimised}:-U_FORTIFY_SOURCE>" "$<${optimised}:-D_FORTIFY_SOURCE=2>")
  endif()
endif()

check_linker_flag(CXX "LINKER:-z,relro,-z,now" PICTAVO_HAS_RELRO)
if(PICTAVO_HAS_RELRO)
  target_link_options(pictavo_hardening INTERFACE "LINKER:-z,relro,-z,now")
endif()
