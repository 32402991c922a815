# The Debian package: `cpack` in the build folder (or the `package` target) makes
# lumipen_<version>_<arch>.deb from everything `cmake --install` puts in place (the executable,
# the desktop entry, the icons and the AppStream metainfo), under /usr. Its Depends line is
# computed by dpkg-shlibdeps from the shared libraries the executable links.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumipen)
set(CPACK_PACKAGE_VENDOR Lumipen)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small, fast editor for Word documents")
set(CPACK_PACKAGE_DESCRIPTION
    "Lumipen opens Word documents (.docx), edits them in a paginated word-processor view with a\n"
    "formatting toolbar and saves them back as .docx. New documents start blank or from built-in\n"
    "templates; documents print and export to PDF through the print dialog.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGE_CONTACT "Lumipen developers <developers@lumipen.app>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
