# The layer over Qt 6 Widgets (included from platform/forms/CMakeLists.txt).
add_library(tescaro_forms STATIC
  Application.cpp Application.h
  Controls.cpp Controls.h
  Dispatch.cpp Dispatch.h
  Form.cpp Form.h
  TextFile.cpp TextFile.h
  Types.h)
set_target_properties(tescaro_forms PROPERTIES AUTOMOC ON)
target_link_libraries(tescaro_forms PUBLIC tescaro_forms_core tescaro_locale Qt6::Widgets)
tescaro_warnings(tescaro_forms)
