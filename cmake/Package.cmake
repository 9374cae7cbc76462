# The Debian package, made by "cpack -G DEB" in the build folder
# (scripts/package-deb.sh runs it and checks the result). It holds the install tree
# of cmake/Install.cmake under /usr, without the GPL text (Debian ships it in
# /usr/share/common-licenses) and with Debian's changelog.

set(PINGLARK_MAINTAINER "Thornwick <thornwick@users.noreply.github.com>"
  CACHE STRING "Maintainer of the Debian package, as \"Name <address>\"")
# Debian revision of the package; the upstream version is the project's.
set(PINGLARK_DEBIAN_REVISION 1 CACHE STRING "Debian revision of the package")

# Debian's changelog, for the package only: a plain install leaves it out.
execute_process(COMMAND date -u -R -d "${PINGLARK_RELEASE_DATE}"
  OUTPUT_VARIABLE PINGLARK_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
set(_changelog ${PROJECT_BINARY_DIR}/packaging/changelog.Debian)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${_changelog} @ONLY)
if(GZIP_EXECUTABLE)
  add_custom_command(OUTPUT ${_changelog}.gz
    COMMAND ${GZIP_EXECUTABLE} -9nf -k ${_changelog}
    DEPENDS ${_changelog} VERBATIM)
  add_custom_target(pinglark_changelog ALL DEPENDS ${_changelog}.gz)
  install(FILES ${_changelog}.gz DESTINATION ${PINGLARK_DOCDIR} COMPONENT deb EXCLUDE_FROM_ALL)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME pinglark COMPONENT deb EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pinglark)
set(CPACK_PACKAGE_VENDOR Thornwick)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${PINGLARK_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find and pin a fast Google front-end address")
set(CPACK_PACKAGE_DESCRIPTION
"Pinglark is for networks that block or slow the host of Google's web
translation API, which breaks page translation in browsers and translation
tools. It finds Google front-end addresses that still answer HTTPS for that
host name, measures how fast each one answers, and pins the fastest one in
the hosts file, so that the name resolves to a reachable, fast address.

The package holds the desktop program (Chinese and English) and the
command-line companion pinglark-cli for servers and scheduled jobs.")
# Install with DESTDIR and the prefix /usr, so that the install sees the prefix the
# package's files will have, whatever prefix this build was configured for.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${PROJECT_BINARY_DIR};${PROJECT_NAME};Unspecified;/"
  "${PROJECT_BINARY_DIR};${PROJECT_NAME};deb;/")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${PINGLARK_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PINGLARK_HOMEPAGE_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window icon is drawn from SVG by Qt's SVG icon engine, a plugin that no
# library dependency brings in.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
# pkexec for "update as administrator"; a CJK font for the Chinese interface, and Qt's
# own texts (buttons of its dialogs, the file dialog) in Chinese.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec, fonts-noto-cjk | fonts-wqy-microhei, qt6-translations-l10n")
# A purge removes the versions that root's hosts-file changes kept in /var/lib/pinglark.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
