# The development package (component "dev", tescaro-dev): what a client of the
# service is built against. The object model's interfaces (contract/), the
# COM-style runtime's headers (platform/com, and platform/text which they
# include), a pkg-config file and a CMake package configuration, both linking
# the installed runtime lib/tescaro/libtescaro_com.so, the guide to writing a
# client, the result's schema, and the console client of examples/.
#
# Installed, prefix /usr:
#   include/tescaro/contract, include/tescaro/platform/{com,text}
#   share/pkgconfig/tescaro.pc         pkg-config --cflags --libs tescaro
#   lib/cmake/Tescaro/                 find_package(Tescaro): Tescaro::ObjectModel
#   share/doc/tescaro-dev/             the guide, the schema, examples/console-client

set(dev_staged ${CMAKE_BINARY_DIR}/development)
foreach(folder contract platform/com platform/text)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/${folder}/ DESTINATION include/tescaro/${folder} COMPONENT dev
    FILES_MATCHING PATTERN "*.h")
endforeach()

configure_file(${CMAKE_SOURCE_DIR}/packaging/tescaro.pc.in ${dev_staged}/tescaro.pc @ONLY)
# The package is the same on every architecture: share/pkgconfig.
install(FILES ${dev_staged}/tescaro.pc DESTINATION share/pkgconfig COMPONENT dev)

include(CMakePackageConfigHelpers)
write_basic_package_version_file(${dev_staged}/TescaroConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion ARCH_INDEPENDENT)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/TescaroConfig.cmake ${dev_staged}/TescaroConfigVersion.cmake
  DESTINATION lib/cmake/Tescaro COMPONENT dev)

install(FILES ${CMAKE_SOURCE_DIR}/docs/writing-a-client.md ${CMAKE_SOURCE_DIR}/docs/result.schema.json
  DESTINATION share/doc/tescaro-dev COMPONENT dev)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION share/doc/tescaro-dev/examples COMPONENT dev)

# The reference pages from the contract's headers: `cmake --build build --target docs`
# writes build/docs/html (not part of all).
find_program(TESCARO_DOXYGEN doxygen)
if(TESCARO_DOXYGEN)
  configure_file(${CMAKE_SOURCE_DIR}/docs/Doxyfile.in ${CMAKE_BINARY_DIR}/docs/Doxyfile @ONLY)
  add_custom_target(docs
    COMMAND ${TESCARO_DOXYGEN} ${CMAKE_BINARY_DIR}/docs/Doxyfile
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/docs
    COMMENT "Doxygen: the object model's reference in ${CMAKE_BINARY_DIR}/docs/html"
    VERBATIM)
endif()
