# The inputs every target converts and compares with the native build's
# outputs: the sample, the test corpus and the sample at every depth.
file(GLOB PICTAVO_CORPUS CONFIGURE_DEPENDS
  "${PROJECT_SOURCE_DIR}/tests/data/bmpsuite/g/*.bmp"
  "${PROJECT_SOURCE_DIR}/tests/data/bmpsuite/q/*.bmp"
  "${PROJECT_SOURCE_DIR}/tests/data/bmpsuite/b/*.bmp")
list(SORT PICTAVO_CORPUS)
set(PICTAVO_COMPARE_OUTPUTS "${CMAKE_CURRENT_LIST_DIR}/compare_outputs.cmake")

# Test <name> compares the files in <outputs>, written by the tests of
# fixture <written>, with the native build's (PICTAVO_REFERENCE_OUTPUTS);
# no test when there is no reference, as in the native build itself.
function(pictavo_compare_with_native name outputs written)
  if(PICTAVO_REFERENCE_OUTPUTS)
    add_test(NAME ${name}
      COMMAND ${CMAKE_COMMAND} -DREFERENCE=${PICTAVO_REFERENCE_OUTPUTS} -DACTUAL=${outputs}
              -P "${PICTAVO_COMPARE_OUTPUTS}")
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED ${written})
  endif()
endfunction()
