# One place for the warning set, applied per target rather than through
# CMAKE_CXX_FLAGS so that consumers of the installed package are not affected.
option(PICTAVO_WERROR "Treat warnings as errors" ON)
add_library(pictavo_warnings INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(pictavo_warnings INTERFACE
    -Wall -Wextra -Wconversion -Wsign-conversion -Wshadow -Wpedantic
    -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Wnull-dereference
    $<$<BOOL:${PICTAVO_WERROR}>:-Werror>)
endif()
