# cmake -DBUILD_DIR=<build> -DREADELF=<readelf> -P CheckRunPaths.cmake
#
# Fails when an ELF executable or shared library under BUILD_DIR (CMake's own
# probes under CMakeFiles/ left out) carries an RPATH or RUNPATH entry that is
# empty or relative: the dynamic loader resolves both against the current
# folder of whoever runs the binary. Absolute entries and entries that begin
# with $ORIGIN pass.
if(NOT BUILD_DIR OR NOT READELF)
  message(FATAL_ERROR "BUILD_DIR and READELF must be given")
endif()

file(GLOB_RECURSE candidates LIST_DIRECTORIES false "${BUILD_DIR}/*")
set(checked 0)
set(failures "")
foreach(file IN LISTS candidates)
  if(file MATCHES "/CMakeFiles/" OR IS_SYMLINK "${file}")
    continue()
  endif()
  # ELF files only: the four bytes 7f 'E' 'L' 'F'.
  file(READ "${file}" magic LIMIT 4 HEX)
  if(NOT magic STREQUAL "7f454c46")
    continue()
  endif()
  execute_process(COMMAND ${READELF} -d "${file}" OUTPUT_VARIABLE dynamic ERROR_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    continue()  # an object file or an archive member: no dynamic section
  endif()
  if(NOT dynamic MATCHES "\\(EXEC\\)|\\(DYN\\)|Shared library|NEEDED")
    continue()
  endif()
  math(EXPR checked "${checked} + 1")
  string(REGEX MATCHALL "\\((RPATH|RUNPATH)\\)[^\n]*\\[[^]\n]*\\]" entries "${dynamic}")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE ".*\\[([^]\n]*)\\]" "\\1" path_list "${entry}")
    # Split on ':' keeping empty items: a leading, trailing or doubled ':'
    # is an empty entry.
    string(REPLACE ":" ";" items "${path_list}")
    foreach(item IN LISTS items)
      if(item STREQUAL "")
        list(APPEND failures "${file}: empty entry in [${path_list}]")
      elseif(NOT item MATCHES "^/" AND NOT item MATCHES "^\\$ORIGIN(/|$)" AND NOT item MATCHES "^\\$\\{ORIGIN\\}(/|$)")
        list(APPEND failures "${file}: relative entry '${item}' in [${path_list}]")
      endif()
    endforeach()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "no executable or shared library found under ${BUILD_DIR}")
endif()
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "run paths that search the current folder:\n${text}")
endif()
message(STATUS "${checked} binaries, every run path absolute or $ORIGIN-based")
