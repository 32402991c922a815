# The Debian package: `cpack` in the build folder (or the `package` target) makes
# lumipen_<version>_<arch>.deb from everything `cmake --install` puts in place (the executable,
# the desktop entry, the icons, the AppStream metainfo and the documentation: copyright,
# changelog and the third-party notice), under /usr. Its Depends line is computed by
# dpkg-shlibdeps from the shared libraries the executable links.

# /usr/share/doc/lumipen: the machine-readable copyright file, the Debian changelog (compressed
# as Debian policy asks: gzip -9 without a time stamp, so that builds are reproducible) and the
# notice of every component of others compiled in.
set(_doc_dir share/doc/${PROJECT_NAME})
configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright.in ${CMAKE_BINARY_DIR}/packaging/copyright
               @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog
               @ONLY)
find_program(GZIP_EXECUTABLE gzip REQUIRED)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz
  COMMAND ${GZIP_EXECUTABLE} -9nf -k ${CMAKE_BINARY_DIR}/packaging/changelog
  COMMAND ${CMAKE_COMMAND} -E rename ${CMAKE_BINARY_DIR}/packaging/changelog.gz
          ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog
  COMMENT "Compressing the Debian changelog"
  VERBATIM)
add_custom_target(package_docs ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz)
install(FILES ${CMAKE_BINARY_DIR}/packaging/copyright
              ${CMAKE_BINARY_DIR}/packaging/changelog.Debian.gz
              ${CMAKE_SOURCE_DIR}/THIRD-PARTY-NOTICES.txt
        DESTINATION ${_doc_dir} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The metainfo's screenshot, taken from the real application as the package is made (needs node,
# Xvfb and ImageMagick, as the tests do); without node the package is made without it.
if(NODE_EXECUTABLE)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/screenshot.cmake.in
                 ${CMAKE_BINARY_DIR}/packaging/screenshot.cmake.gen @ONLY)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/packaging/screenshot.cmake
       INPUT ${CMAKE_BINARY_DIR}/packaging/screenshot.cmake.gen)
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_BINARY_DIR}/packaging/screenshot.cmake)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumipen)
set(CPACK_PACKAGE_VENDOR Lumipen)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small, fast editor for Word documents")
# Lines of the extended description stay under 80 characters (Debian policy).
set(CPACK_PACKAGE_DESCRIPTION
    "Lumipen opens Word documents (.docx), edits them in a paginated\n"
    "word-processor view with a formatting toolbar and saves them back as .docx.\n"
    "New documents start blank or from built-in templates; documents print and\n"
    "export to PDF through the print dialog.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_CONTACT ${LUMIPEN_CONTACT})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${LUMIPEN_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The metric-compatible twins of Calibri, Cambria, Arial, Times New Roman and Courier New:
# without them text from other word processors is drawn with other widths and breaks elsewhere.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "fonts-crosextra-carlito, fonts-crosextra-caladea, fonts-liberation2")
include(CPack)
