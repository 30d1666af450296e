# Run paths of the program, the tools, the service library and the tests.
#
# In the build tree every run path is relative to the binary's own folder
# ($ORIGIN), as in the install tree, so no binary ever searches the folder it
# is started from. Two CMake defaults are changed for that:
# - build-tree folders are written as $ORIGIN-relative paths instead of
#   absolute ones;
# - a target installed with a run path of its own (INSTALL_RPATH) would get a
#   build-tree run path that CMake ends with empty entries, room for editing
#   it in place at install, and the dynamic loader reads an empty entry as
#   the current folder. Such a target is built with its install run path
#   instead, completed by $ORIGIN: in the build tree every program and
#   library lies in bin/, beside the libraries it needs.
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)

function(tescaro_build_with_install_run_paths directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    get_target_property(install_rpath ${target} INSTALL_RPATH)
    if(NOT install_rpath)
      continue()
    endif()
    list(APPEND install_rpath "$ORIGIN")
    list(REMOVE_DUPLICATES install_rpath)
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "${install_rpath}" BUILD_WITH_INSTALL_RPATH ON)
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    tescaro_build_with_install_run_paths(${subdirectory})
  endforeach()
endfunction()
# Once every folder of the tree has made its targets.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL tescaro_build_with_install_run_paths ${CMAKE_SOURCE_DIR})

# The check: every executable and shared library of the build tree has only
# absolute or $ORIGIN-based entries in its RPATH and RUNPATH.
find_program(TESCARO_READELF NAMES readelf ${CMAKE_READELF} REQUIRED)
add_test(NAME build_run_paths_test
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DREADELF=${TESCARO_READELF}
          -P ${CMAKE_CURRENT_LIST_DIR}/CheckRunPaths.cmake)
