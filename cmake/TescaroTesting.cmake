# One helper adds a test: a GoogleTest or Qt Test executable registered with CTest.
#
#   tescaro_add_test(NAME <name> SOURCES <files...> LIBS <targets...>
#                    [QT] [OWN_MAIN] [LABELS <labels...>] [ENVIRONMENT <VAR=value...>])
#
# QT marks a Qt Test executable; otherwise the test is a GoogleTest one, with
# GTest::gtest_main unless OWN_MAIN says its sources bring a main. Every test
# gets the offscreen Qt platform. Every test runs with SANE_CONFIG_DIR pointing at
# the repository's virtual-only scanner configuration, so no test ever probes
# the network for scanners, and with a private XDG_RUNTIME_DIR. Each label L
# also names a target tests_L that builds the tests carrying it (the sanitizer
# build builds only tests_sdk).
set(TESCARO_SANE_CONFIG_DIR ${CMAKE_SOURCE_DIR}/scripts/sane-virtual CACHE PATH
    "SANE configuration with virtual devices only")

# The isolation every test runs in: no display, a runtime folder of the
# build's own, SANE's virtual devices only; then `ARGN`'s own variables.
function(tescaro_test_environment name)
  set(runtime_dir ${CMAKE_BINARY_DIR}/test-runtime)
  file(MAKE_DIRECTORY ${runtime_dir})
  file(CHMOD ${runtime_dir} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_RUNTIME_DIR=${runtime_dir};SANE_CONFIG_DIR=${TESCARO_SANE_CONFIG_DIR};${ARGN}")
endfunction()

function(tescaro_add_test)
  cmake_parse_arguments(T "QT;OWN_MAIN" "NAME" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  tescaro_warnings(${T_NAME})
  if(T_QT)
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} Qt6::Test)
    set_target_properties(${T_NAME} PROPERTIES AUTOMOC ON)
  elseif(T_OWN_MAIN)
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  tescaro_test_environment(${T_NAME} ${T_ENVIRONMENT})
  set_tests_properties(${T_NAME} PROPERTIES
    LABELS "${T_LABELS}"
    TIMEOUT 600)
  foreach(label IN LISTS T_LABELS)
    if(NOT TARGET tests_${label})
      add_custom_target(tests_${label})
    endif()
    add_dependencies(tests_${label} ${T_NAME})
  endforeach()
endfunction()
