# find_package(Tescaro): the Tescaro recognition service's object model and
# its COM-style runtime, from the development package (tescaro-dev).
#
#   find_package(Tescaro 0.1 REQUIRED)
#   target_link_libraries(my-client PRIVATE Tescaro::ObjectModel)
#
# Tescaro::ObjectModel: the interfaces (#include <tescaro/contract/ObjectModel.h>)
# and the runtime (Tescaro::Runtime, lib/tescaro/libtescaro_com.so: activation,
# references, strings, error info), C++20, with a run path to the runtime's
# private folder. Tescaro_REGISTRY_DIR: where the installed service is
# registered; the runtime finds it there by itself.
get_filename_component(_tescaro_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET Tescaro::ObjectModel)
  add_library(Tescaro::Runtime SHARED IMPORTED)
  set_target_properties(Tescaro::Runtime PROPERTIES
    IMPORTED_LOCATION "${_tescaro_prefix}/lib/tescaro/libtescaro_com.so"
    IMPORTED_SONAME libtescaro_com.so
    INTERFACE_INCLUDE_DIRECTORIES "${_tescaro_prefix}/include;${_tescaro_prefix}/include/tescaro"
    INTERFACE_LINK_OPTIONS "LINKER:-rpath,${_tescaro_prefix}/lib/tescaro")
  add_library(Tescaro::ObjectModel INTERFACE IMPORTED)
  set_target_properties(Tescaro::ObjectModel PROPERTIES
    INTERFACE_LINK_LIBRARIES Tescaro::Runtime
    INTERFACE_COMPILE_FEATURES cxx_std_20)
endif()
set(Tescaro_REGISTRY_DIR "${_tescaro_prefix}/lib/tescaro/com-registry")
if(NOT EXISTS "${_tescaro_prefix}/lib/tescaro/libtescaro_com.so")
  set(Tescaro_FOUND FALSE)
  set(Tescaro_NOT_FOUND_MESSAGE "the runtime ${_tescaro_prefix}/lib/tescaro/libtescaro_com.so is missing (install tescaro)")
endif()
unset(_tescaro_prefix)
