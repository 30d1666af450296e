# Warnings for the project's own targets: tescaro_warnings(<target>).
# TESCARO_WARNINGS_AS_ERRORS (the preset "strict") makes each of them an error.
option(TESCARO_WARNINGS_AS_ERRORS "Fail the build on any warning of the project's own code" OFF)

function(tescaro_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
    -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Wunused -Woverloaded-virtual
    -Wconversion -Wsign-conversion -Wnull-dereference -Wdouble-promotion
    -Wno-unknown-pragmas)
  if(TESCARO_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
