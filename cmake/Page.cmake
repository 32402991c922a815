# Assembles the page folder that becomes the embedded asset table:
#   page/**                                  -> <build>/page/
#   node_modules/superdoc/dist/superdoc.min.js -> page/vendor/superdoc.min.js, with the patches of
#                                                third_party/superdoc/patches/ applied
#   node_modules/superdoc/dist/style.css       -> page/vendor/superdoc.css
#   node_modules/vue/dist/vue.global.prod.js   -> page/vendor/vue.global.prod.js
#   generated template packages                -> page/templates/
#   THIRD-PARTY-NOTICES.txt                    -> page/THIRD-PARTY-NOTICES.txt (the credits page)
# Target `page`; LUMIPEN_PAGE_STAMP changes whenever the folder does.

set(_nm ${CMAKE_SOURCE_DIR}/node_modules)
set(LUMIPEN_VENDOR_FILES
    ${_nm}/superdoc/dist/superdoc.min.js
    ${_nm}/superdoc/dist/style.css
    ${_nm}/vue/dist/vue.global.prod.js)
foreach(f IN LISTS LUMIPEN_VENDOR_FILES)
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "${f} is missing: run scripts/setup (npm ci) first")
  endif()
endforeach()

# Changes to the pinned engine, applied as it is copied (see cmake/PatchVendorFile.cmake).
file(GLOB LUMIPEN_ENGINE_PATCHES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/third_party/superdoc/patches/*.patch)

file(GLOB_RECURSE LUMIPEN_PAGE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/page/*)
set(LUMIPEN_PAGE_STAMP ${CMAKE_BINARY_DIR}/page.stamp)

add_custom_command(
  OUTPUT ${LUMIPEN_PAGE_STAMP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${LUMIPEN_PAGE_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/page ${LUMIPEN_PAGE_DIR}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${LUMIPEN_PAGE_DIR}/vendor ${LUMIPEN_PAGE_DIR}/templates
  COMMAND ${CMAKE_COMMAND} -DIN=${_nm}/superdoc/dist/superdoc.min.js -DOUT=${LUMIPEN_PAGE_DIR}/vendor/superdoc.min.js
          "-DPATCHES=${LUMIPEN_ENGINE_PATCHES}" -P ${CMAKE_SOURCE_DIR}/cmake/PatchVendorFile.cmake
  COMMAND ${CMAKE_COMMAND} -E copy ${_nm}/superdoc/dist/style.css ${LUMIPEN_PAGE_DIR}/vendor/superdoc.css
  COMMAND ${CMAKE_COMMAND} -E copy ${_nm}/vue/dist/vue.global.prod.js ${LUMIPEN_PAGE_DIR}/vendor/vue.global.prod.js
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${LUMIPEN_TEMPLATES_DIR} ${LUMIPEN_PAGE_DIR}/templates
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/THIRD-PARTY-NOTICES.txt ${LUMIPEN_PAGE_DIR}/
  COMMAND ${CMAKE_COMMAND} -E touch ${LUMIPEN_PAGE_STAMP}
  DEPENDS ${LUMIPEN_PAGE_SOURCES} ${LUMIPEN_VENDOR_FILES} ${LUMIPEN_TEMPLATES_STAMP} ${LUMIPEN_ENGINE_PATCHES}
          ${CMAKE_SOURCE_DIR}/cmake/PatchVendorFile.cmake ${CMAKE_SOURCE_DIR}/THIRD-PARTY-NOTICES.txt
  COMMENT "Assembling the page folder"
  VERBATIM)
add_custom_target(page ALL DEPENDS ${LUMIPEN_PAGE_STAMP})
