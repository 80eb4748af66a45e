# The independent account of the format that the fuzz targets and the
# adversarial tests share. Included from both users; defined once.
if(NOT TARGET robust_oracle)
  add_library(robust_oracle STATIC
    ${CMAKE_CURRENT_LIST_DIR}/bmp_oracle.cpp
    ${CMAKE_CURRENT_LIST_DIR}/fuzz_support.cpp)
  target_include_directories(robust_oracle PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(robust_oracle PUBLIC pictavo_image PRIVATE pictavo_warnings)
endif()
