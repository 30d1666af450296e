# The Debian packages, made by CPack from the install rules (scripts/package: a
# release build, cpack -G DEB, then lintian and the desktop validators), one a
# component:
#   tescaro          the program, the tool and the stand-in service (the rules
#                    that name no component)
#   python3-tescaro  the Python module (component python, sdk/python)
#   tescaro-dev      what a client is built against (component dev,
#                    cmake/TescaroDevelopment.cmake)
#
# Installed layout, prefix /usr:
#   lib/tescaro/        Project1, tescaro-recognize, tescaro-sane-worker, the
#                       runtime and the service (RUNPATH $ORIGIN), and
#                       com-registry/ with the service's registration: the
#                       runtime looks for it beside the executable's real path
#   bin/tescaro         the launcher's wrapper (packaging/tescaro)
#   bin/tescaro-recognize  a relative link to lib/tescaro/tescaro-recognize
#   share/tescaro/      the specimen the wrapper copies for a new user
#   share/applications, share/metainfo, share/icons, share/man, share/doc/tescaro
#
# The PNG icons are rendered from the SVG and the man pages compressed by the
# build (target tescaro_packaging_files, part of all), so a package can be made
# from any built tree; package_install_test does that.

find_program(TESCARO_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(TESCARO_GZIP gzip REQUIRED)

set(TESCARO_APP_ID com.tescaro.sampleclient)
set(TESCARO_PACKAGE_NAME tescaro)
# The Maintainer of the packages: -DTESCARO_PACKAGE_MAINTAINER="Name <address>",
# by default the one Debian's own tools take, DEBFULLNAME and DEBEMAIL from the
# environment, else the project's address.
if(DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
  set(maintainer_default "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
else()
  set(maintainer_default "Tescaro sample client maintainers <maintainers@tescaro.example>")
endif()
set(TESCARO_PACKAGE_MAINTAINER "${maintainer_default}" CACHE STRING "The Maintainer of the Debian packages")

set(packaging_source ${CMAKE_SOURCE_DIR}/packaging)
set(packaging_staged ${CMAKE_BINARY_DIR}/packaging)
set(packaging_outputs)

# Icons: the SVG as it is, and the PNG sizes of the hicolor theme rendered from it.
install(FILES ${packaging_source}/${TESCARO_APP_ID}.svg DESTINATION share/icons/hicolor/scalable/apps)
foreach(size 16 24 32 48 64 128 256)
  set(png ${packaging_staged}/icons/${size}/${TESCARO_APP_ID}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_staged}/icons/${size}
    COMMAND ${TESCARO_RSVG_CONVERT} --width ${size} --height ${size} --output ${png}
            ${packaging_source}/${TESCARO_APP_ID}.svg
    DEPENDS ${packaging_source}/${TESCARO_APP_ID}.svg
    COMMENT "Rendering the ${size} px icon"
    VERBATIM)
  list(APPEND packaging_outputs ${png})
  install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()

# Man pages and the changelog, with the version filled in, compressed as Debian wants them.
foreach(page tescaro.1 tescaro-recognize.1 changelog)
  configure_file(${packaging_source}/${page}.in ${packaging_staged}/${page} @ONLY)
  add_custom_command(OUTPUT ${packaging_staged}/${page}.gz
    COMMAND ${TESCARO_GZIP} -9 --no-name --force --keep ${packaging_staged}/${page}
    DEPENDS ${packaging_staged}/${page}
    VERBATIM)
  list(APPEND packaging_outputs ${packaging_staged}/${page}.gz)
endforeach()
install(FILES ${packaging_staged}/tescaro.1.gz ${packaging_staged}/tescaro-recognize.1.gz DESTINATION share/man/man1)

add_custom_target(tescaro_packaging_files ALL DEPENDS ${packaging_outputs})

configure_file(${packaging_source}/${TESCARO_APP_ID}.metainfo.xml ${packaging_staged}/${TESCARO_APP_ID}.metainfo.xml
  @ONLY)
install(FILES ${packaging_staged}/${TESCARO_APP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${packaging_source}/${TESCARO_APP_ID}.desktop DESTINATION share/applications)
install(PROGRAMS ${packaging_source}/tescaro DESTINATION bin)
install(FILES ${CMAKE_SOURCE_DIR}/samples/RussianPassport.jpg DESTINATION share/tescaro)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/CHANGELOG.md ${packaging_source}/copyright
  ${packaging_staged}/changelog.gz ${CMAKE_SOURCE_DIR}/docs/result.schema.json
  DESTINATION share/doc/${TESCARO_PACKAGE_NAME})
# Each package has its own copyright and changelog, as Debian wants.
install(FILES ${packaging_source}/copyright ${packaging_staged}/changelog.gz
  DESTINATION share/doc/python3-tescaro COMPONENT python)
install(FILES ${packaging_source}/copyright ${packaging_staged}/changelog.gz
  DESTINATION share/doc/tescaro-dev COMPONENT dev)
include(TescaroDevelopment)
# The README's pictures, so that its links work in the installed copy too.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION share/doc/${TESCARO_PACKAGE_NAME}/docs
  OPTIONAL FILES_MATCHING PATTERN "*.png")
# Each override carries its reason in the file.
install(FILES ${packaging_source}/lintian-overrides DESTINATION share/lintian/overrides
  RENAME ${TESCARO_PACKAGE_NAME})
install(FILES ${packaging_source}/lintian-overrides-python DESTINATION share/lintian/overrides
  RENAME python3-tescaro COMPONENT python)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TESCARO_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT ${TESCARO_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${TESCARO_PACKAGE_MAINTAINER})
# Each package's description: its synopsis on the first line, then the
# extended description. (CPACK_PACKAGE_DESCRIPTION_SUMMARY is left to CPack:
# when set, it would stand first in every component's description.)
set(main_summary "passport machine-readable zone recognition: sample window and batch tool")
# CPack puts the summary first, as the synopsis; this is the extended description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The sample client of the Tescaro passport-recognition service, with a
stand-in service that does the work: it finds and reads the machine-readable
zone of a passport in an image file or a scanned page, checks its check
digits, and reports the fields and diagnostics in Russian, with the complete
result as JSON.
.
The package holds the window (started from the desktop's menu in a working
folder of the user's), the command-line tool tescaro-recognize, which
recognises batches of files on all cores, and the service's libraries.")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Dependencies on the libraries linked come from dpkg-shlibdeps; it finds the
# private ones through their $ORIGIN run paths. Added by hand only what is
# opened at run time and so invisible to it: the OCR-B font the reader renders
# its glyph models from, and Qt's platform plugins, without which no window opens.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ocr-b, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-user-dirs, fonts-dejavu-core")

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Unspecified python dev)
set(CPACK_DEBIAN_UNSPECIFIED_PACKAGE_NAME ${TESCARO_PACKAGE_NAME})
set(CPACK_COMPONENT_UNSPECIFIED_DESCRIPTION "${main_summary}\n${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-tescaro)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
# The module is built for Debian 12's Python 3.11; the engine's decoder
# modules and the OCR-B font come from tescaro.
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
  "${TESCARO_PACKAGE_NAME} (= ${PROJECT_VERSION}), python3 (>= 3.11~), python3 (<< 3.12), fonts-ocr-b")
set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "python3-numpy, python3-pil")
set(CPACK_COMPONENT_PYTHON_DESCRIPTION "passport machine-readable zone recognition for Python
The Python module tescaro over the Tescaro recognition engine: it reads a
passport's machine-readable zone from an image file, image bytes in memory, a
numpy array or a PIL image, and gives the result as Python data with the same
fields as the service's JSON, machine values (ISO 8601 dates, ICAO codes)
beside the display ones. Threads read pages in parallel.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME tescaro-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_DEV_PACKAGE_RECOMMENDS "g++, pkg-config | cmake")
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${TESCARO_PACKAGE_NAME} (>= ${PROJECT_VERSION}), ${TESCARO_PACKAGE_NAME} (<< ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.99)")
set(CPACK_COMPONENT_DEV_DESCRIPTION "Tescaro recognition service: headers for writing clients
What a client of the Tescaro recognition service is built against: the
object model's interface declarations, the headers of its COM-style runtime,
a pkg-config file (tescaro) and a CMake package configuration
(find_package(Tescaro)), a guide to writing a client, the JSON Schema of the
result, and an example console client.")
include(CPack)

# Makes the package from this tree, unpacks it into a scratch root and runs
# the installed tool on the installed specimen.
add_test(NAME package_install_test
  COMMAND ${CMAKE_SOURCE_DIR}/tests/package/install-test ${CMAKE_BINARY_DIR})
set_tests_properties(package_install_test PROPERTIES
  ENVIRONMENT "SANE_CONFIG_DIR=${TESCARO_SANE_CONFIG_DIR};QT_QPA_PLATFORM=offscreen"
  LABELS package
  TIMEOUT 300)
