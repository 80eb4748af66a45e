# Run by CTest: takes the Python block that follows the "ctypes example"
# marker in the README, runs it in a folder holding photo.bmp (the sample)
# and checks what it printed and wrote.
cmake_minimum_required(VERSION 3.25)

file(READ "${README}" readme)
string(FIND "${readme}" "<!-- ctypes example" marker)
if(marker LESS 0)
  message(FATAL_ERROR "the README has no ctypes example")
endif()
string(SUBSTRING "${readme}" ${marker} -1 rest)
string(FIND "${rest}" "```python\n" start)
string(SUBSTRING "${rest}" ${start} -1 rest)
string(LENGTH "```python\n" fence)
string(SUBSTRING "${rest}" ${fence} -1 rest)
string(FIND "${rest}" "```" end)
string(SUBSTRING "${rest}" 0 ${end} example)

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(WRITE "${WORK_DIR}/example.py" "${example}")
file(COPY_FILE "${SAMPLE}" "${WORK_DIR}/photo.bmp")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${LIBRARY_DIR}"
          "${PYTHON}" "${WORK_DIR}/example.py"
  WORKING_DIRECTORY "${WORK_DIR}"
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL 0 OR NOT out STREQUAL "999\n")
  message(FATAL_ERROR "the example failed (${code}):\n${example}\n${out}\n${err}")
endif()
# 240 x 348 at 8 bits: headers, 256 palette entries, rows of 240 bytes.
file(SIZE "${WORK_DIR}/photo-8.bmp" size)
if(NOT size EQUAL 84598)
  message(FATAL_ERROR "photo-8.bmp: have ${size} bytes, want 84598")
endif()
message(STATUS "the README's ctypes example converts the sample")
