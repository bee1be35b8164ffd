# Installation rules and the Debian package (`make deb`, which runs CPack).
#
# Everything the package holds is derived at build time from one source each:
#   host/quellin.json         product name, identifier, version, website
#   packaging/changelog       release history; its newest entry dates the release
#   packaging/description.txt long description (Debian control and AppStream)
#   packaging/*.desktop       desktop entry; its Comment is the one-line summary
#   QUELLIN_ICON_SOURCE       the brand icon, rendered into every hicolor size

include(GNUInstallDirs)

set(QUELLIN_PACKAGING_DIR ${QUELLIN_ROOT}/packaging)
# The brand icon (a PNG of at least 256 px, or an SVG, which is also installed
# as the scalable icon); -DQUELLIN_ICON_SOURCE=... names another.
if(NOT QUELLIN_ICON_SOURCE)
  set(QUELLIN_ICON_SOURCE ${QUELLIN_ROOT}/src/brand/icon.png)
endif()
set(QUELLIN_ICON_SIZES 16 24 32 48 64 128 256)
set(PKG_DIR ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${PKG_DIR})

# --- identity and release, from their single sources --------------------------
file(READ ${QUELLIN_CONFIG} _config_json)
string(JSON QUELLIN_PRODUCT_NAME GET "${_config_json}" productName)
string(JSON QUELLIN_APP_ID GET "${_config_json}" identifier)
string(JSON QUELLIN_VERSION GET "${_config_json}" version)
string(JSON QUELLIN_WEBSITE GET "${_config_json}" website)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUELLIN_CONFIG})
if(NOT QUELLIN_VERSION STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "quellin.json has version ${QUELLIN_VERSION}, CMakeLists.txt ${PROJECT_VERSION}")
endif()

# The newest changelog entry must be this version; its trailer line gives the
# release date for the AppStream metadata and the manual page.
file(STRINGS ${QUELLIN_PACKAGING_DIR}/changelog _changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUELLIN_PACKAGING_DIR}/changelog)
list(GET _changelog 0 _head)
if(NOT _head MATCHES "^quellin-pdf \\(([^)]+)\\)" OR NOT CMAKE_MATCH_1 STREQUAL QUELLIN_VERSION)
  message(FATAL_ERROR "packaging/changelog: the newest entry is not version ${QUELLIN_VERSION}")
endif()
foreach(_line IN LISTS _changelog)
  if(_line MATCHES "^ -- .*  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ")
    set(_day ${CMAKE_MATCH_1})
    set(_mon ${CMAKE_MATCH_2})
    set(_year ${CMAKE_MATCH_3})
    break()
  endif()
endforeach()
set(_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
set(_month_names January February March April May June July August September October
                 November December)
list(FIND _months "${_mon}" _mi)
if(NOT DEFINED _year OR _mi LESS 0)
  message(FATAL_ERROR "packaging/changelog: no dated trailer line in the newest entry")
endif()
math(EXPR _mnum "${_mi} + 1")
if(_mnum LESS 10)
  set(_mnum 0${_mnum})
endif()
if(_day LESS 10)
  set(_day 0${_day})
endif()
set(QUELLIN_RELEASE_DATE ${_year}-${_mnum}-${_day})
list(GET _month_names ${_mi} _month_name)
set(QUELLIN_RELEASE_MONTH "${_month_name} ${_year}")

set(QUELLIN_DESKTOP_FILE ${QUELLIN_PACKAGING_DIR}/${QUELLIN_APP_ID}.desktop)
file(STRINGS ${QUELLIN_DESKTOP_FILE} _comment REGEX "^Comment=")
string(REGEX REPLACE "^Comment=" "" QUELLIN_SUMMARY "${_comment}")

# Text for XML: the few characters that markup gives a meaning.
function(quellin_xml_escape text out)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The long description: paragraphs separated by blank lines, wrapped for the
# Debian control file; AppStream gets one <p> per paragraph.
set(QUELLIN_DESCRIPTION_FILE ${QUELLIN_PACKAGING_DIR}/description.txt)
file(READ ${QUELLIN_DESCRIPTION_FILE} _description)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUELLIN_DESCRIPTION_FILE}
                                                             ${QUELLIN_DESKTOP_FILE})
string(STRIP "${_description}" _description)
string(ASCII 31 _sep)
string(REGEX REPLACE "\n[ \t]*\n" "${_sep}" _paras "${_description}")
string(REPLACE ";" "\\;" _paras "${_paras}")
string(REPLACE "${_sep}" ";" _paras "${_paras}")
set(QUELLIN_DESCRIPTION_XML "")
foreach(_para IN LISTS _paras)
  string(REGEX REPLACE "[ \t]*\n[ \t]*" " " _para "${_para}")
  quellin_xml_escape("${_para}" _para)
  string(APPEND QUELLIN_DESCRIPTION_XML "    <p>${_para}</p>\n")
endforeach()
string(STRIP "${QUELLIN_DESCRIPTION_XML}" QUELLIN_DESCRIPTION_XML)
set(QUELLIN_DESCRIPTION_XML "    ${QUELLIN_DESCRIPTION_XML}")

# Screenshots of the real window, as file name and caption. Software centres
# fetch them from the website (AppStream accepts only web addresses); the
# package carries the same files.
set(QUELLIN_SCREENSHOTS "main.png|A PDF document open, with its pages in the side panel")
set(QUELLIN_SCREENSHOTS_XML "")
set(_type " type=\"default\"")
foreach(_shot IN LISTS QUELLIN_SCREENSHOTS)
  string(REPLACE "|" ";" _shot "${_shot}")
  list(GET _shot 0 _file)
  list(GET _shot 1 _caption)
  quellin_xml_escape("${_caption}" _caption)
  string(APPEND QUELLIN_SCREENSHOTS_XML
         "    <screenshot${_type}>\n"
         "      <caption>${_caption}</caption>\n"
         "      <image>${QUELLIN_WEBSITE}/screenshots/${_file}</image>\n"
         "    </screenshot>\n")
  list(APPEND _screenshot_files ${QUELLIN_PACKAGING_DIR}/screenshots/${_file})
  set(_type "")
endforeach()
string(REGEX REPLACE "\n$" "" QUELLIN_SCREENSHOTS_XML "${QUELLIN_SCREENSHOTS_XML}")

configure_file(${QUELLIN_PACKAGING_DIR}/${QUELLIN_APP_ID}.metainfo.xml.in
               ${PKG_DIR}/${QUELLIN_APP_ID}.metainfo.xml @ONLY)
configure_file(${QUELLIN_PACKAGING_DIR}/quellin-pdf.1.in ${PKG_DIR}/quellin-pdf.1 @ONLY)

# --- generated files: icons, compressed manual page and changelog ------------
find_program(QUELLIN_GZIP gzip REQUIRED)
# ImageMagick scales a PNG; an SVG is drawn at each size by librsvg, since
# ImageMagick's own SVG reader is not always present. Neither writes time
# stamps here, so the same source gives the same bytes.
set(_svg_icon FALSE)
if(QUELLIN_ICON_SOURCE MATCHES "\\.svg$")
  set(_svg_icon TRUE)
  find_program(QUELLIN_RSVG_CONVERT rsvg-convert REQUIRED)
else()
  find_program(QUELLIN_CONVERT convert REQUIRED)
endif()
set(_icon_outputs)
foreach(_size IN LISTS QUELLIN_ICON_SIZES)
  set(_out ${PKG_DIR}/icons/${_size}x${_size}/${QUELLIN_APP_ID}.png)
  if(_svg_icon)
    set(_render ${QUELLIN_RSVG_CONVERT} -w ${_size} -h ${_size} -o ${_out} ${QUELLIN_ICON_SOURCE})
  else()
    set(_render ${QUELLIN_CONVERT} ${QUELLIN_ICON_SOURCE} -resize ${_size}x${_size} -strip
                -define png:exclude-chunk=date,time ${_out})
  endif()
  add_custom_command(
    OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PKG_DIR}/icons/${_size}x${_size}
    COMMAND ${_render}
    DEPENDS ${QUELLIN_ICON_SOURCE}
    VERBATIM)
  list(APPEND _icon_outputs ${_out})
endforeach()
# gzip -n leaves out the name and time stamp, as Debian wants.
foreach(_pair "${PKG_DIR}/quellin-pdf.1|${PKG_DIR}/quellin-pdf.1.gz"
              "${QUELLIN_PACKAGING_DIR}/changelog|${PKG_DIR}/changelog.gz")
  string(REPLACE "|" ";" _pair "${_pair}")
  list(GET _pair 0 _in)
  list(GET _pair 1 _out)
  add_custom_command(
    OUTPUT ${_out}
    COMMAND ${QUELLIN_GZIP} -9 -n -c ${_in} > ${_out}
    DEPENDS ${_in})
  list(APPEND _gz_outputs ${_out})
endforeach()
add_custom_target(quellin_packaging_files ALL DEPENDS ${_icon_outputs} ${_gz_outputs})

# --- install rules --------------------------------------------------------------
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(_docdir ${CMAKE_INSTALL_DATADIR}/doc/quellin-pdf)

# Resolve every symbol at start, so that the relocation table can be made
# read-only before the program runs (Debian's hardening default).
target_link_options(quellin-pdf PRIVATE LINKER:-z,relro LINKER:-z,now)
install(TARGETS quellin-pdf RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${QUELLIN_DESKTOP_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PKG_DIR}/${QUELLIN_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(_size IN LISTS QUELLIN_ICON_SIZES)
  install(FILES ${PKG_DIR}/icons/${_size}x${_size}/${QUELLIN_APP_ID}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps)
endforeach()
if(_svg_icon)
  install(FILES ${QUELLIN_ICON_SOURCE} RENAME ${QUELLIN_APP_ID}.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
install(FILES ${PKG_DIR}/quellin-pdf.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_screenshot_files} DESTINATION ${CMAKE_INSTALL_DATADIR}/quellin-pdf/screenshots)

# D-Bus starts services by absolute path, so the service file names the binary
# where this install puts it (CPack installs with its own prefix).
set(QUELLIN_SERVICE_FILE ${QUELLIN_PACKAGING_DIR}/${QUELLIN_APP_ID}.service)
install(CODE "
  file(READ \"${QUELLIN_SERVICE_FILE}\" _service)
  string(REPLACE \"Exec=quellin-pdf\" \"Exec=\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quellin-pdf\"
         _service \"\${_service}\")
  set(_dest \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/dbus-1/services\")
  message(STATUS \"Installing: \${_dest}/${QUELLIN_APP_ID}.service\")
  file(MAKE_DIRECTORY \"\${_dest}\")
  file(WRITE \"\${_dest}/${QUELLIN_APP_ID}.service\" \"\${_service}\")
")

# Licences: ours in the copyright file; pdf.js's and those of the works built
# into the content bundle beside it.
set(QUELLIN_PDFJS_DIR ${QUELLIN_ROOT}/node_modules/pdfjs-dist)
install(FILES ${QUELLIN_PACKAGING_DIR}/copyright ${PKG_DIR}/changelog.gz DESTINATION ${_docdir})
install(FILES ${QUELLIN_PDFJS_DIR}/LICENSE RENAME LICENSE.pdfjs.txt DESTINATION ${_docdir})
install(FILES ${QUELLIN_PDFJS_DIR}/cmaps/LICENSE RENAME cmaps-LICENSE
        DESTINATION ${_docdir}/licenses)
install(FILES ${QUELLIN_PDFJS_DIR}/standard_fonts/LICENSE_FOXIT
              ${QUELLIN_PDFJS_DIR}/standard_fonts/LICENSE_LIBERATION
              ${QUELLIN_PDFJS_DIR}/wasm/LICENSE_JBIG2 ${QUELLIN_PDFJS_DIR}/wasm/LICENSE_PDFJS_JBIG2
              ${QUELLIN_PDFJS_DIR}/wasm/LICENSE_OPENJPEG
              ${QUELLIN_PDFJS_DIR}/wasm/LICENSE_PDFJS_OPENJPEG
              ${QUELLIN_PDFJS_DIR}/wasm/LICENSE_QCMS ${QUELLIN_PDFJS_DIR}/wasm/LICENSE_PDFJS_QCMS
        DESTINATION ${_docdir}/licenses)

# --- the Debian package -----------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quellin-pdf)
set(CPACK_PACKAGE_VERSION ${QUELLIN_VERSION})
set(CPACK_PACKAGE_VENDOR "The Quellin PDF developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${QUELLIN_SUMMARY}")
# Set as text, not as CPACK_PACKAGE_DESCRIPTION_FILE: CPack reads that file
# escaped for XML, which would put "&apos;" into the control file.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${_description}")
set(CPACK_PACKAGE_HOMEPAGE_URL ${QUELLIN_WEBSITE})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quellin PDF developers <maintainers@quellin.app>")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies come from the binary itself (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
