# The inputs every target converts and compares with the native build's
# outputs: the sample, the test corpus and the sample at every depth.
file(GLOB PICTAVO_CORPUS CONFIGURE_DEPENDS
  "${PROJECT_SOURCE_DIR}/tests/data/bmpsuite/g/*.bmp"
  "${PROJECT_SOURCE_DIR}/tests/data/bmpsuite/q/*.bmp"
  "${PROJECT_SOURCE_DIR}/tests/data/bmpsuite/b/*.bmp")
list(SORT PICTAVO_CORPUS)
set(PICTAVO_COMPARE_OUTPUTS "${CMAKE_CURRENT_LIST_DIR}/compare_outputs.cmake")
