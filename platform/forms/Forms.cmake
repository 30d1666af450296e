# The layer over Qt 6 Widgets (included from platform/forms/CMakeLists.txt).
add_library(tescaro_forms STATIC
  Application.cpp Application.h
  Controls.cpp Controls.h
  Dispatch.cpp Dispatch.h
  Form.cpp Form.h
  ProgramIcon.cpp ProgramIcon.h
  TextFile.cpp TextFile.h
  Types.h
  WindowFrame.cpp WindowFrame.h)
set_target_properties(tescaro_forms PROPERTIES AUTOMOC ON)
# The window manager's frame is read from the X server itself (libxcb).
find_package(X11 REQUIRED COMPONENTS xcb)
target_link_libraries(tescaro_forms PUBLIC tescaro_forms_core tescaro_locale Qt6::Widgets PRIVATE X11::xcb)
tescaro_warnings(tescaro_forms)
