# Desktop integration, manual pages, shell completion, documentation and the polkit
# action. Every destination is relative to the install prefix, so any prefix and
# DESTDIR work; the Debian package installs the same tree under /usr.

set(PINGLARK_APP_ID "org.thornwick.Pinglark")
set(PINGLARK_DOCDIR "${CMAKE_INSTALL_DATADIR}/doc/pinglark")
# polkit reads actions only from its own folder (/usr/share/polkit-1/actions on
# Debian); an install under /usr/local can point this there.
set(PINGLARK_POLKIT_ACTIONS_DIR "${CMAKE_INSTALL_DATADIR}/polkit-1/actions"
  CACHE STRING "Folder of polkit actions, relative to the prefix or absolute")

# systemd reads units from lib/systemd/system below /usr and /usr/local alike.
set(PINGLARK_SYSTEMD_UNIT_DIR "lib/systemd/system"
  CACHE STRING "Folder of systemd system units, relative to the prefix or absolute")

set(_pkg ${PROJECT_SOURCE_DIR}/packaging)
set(_gen ${PROJECT_BINARY_DIR}/packaging)

configure_file(${_pkg}/linux/${PINGLARK_APP_ID}.metainfo.xml.in ${_gen}/${PINGLARK_APP_ID}.metainfo.xml @ONLY)
configure_file(${_pkg}/debian/copyright.in ${_gen}/copyright @ONLY)

install(FILES ${_pkg}/linux/${PINGLARK_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_gen}/${PINGLARK_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${_pkg}/linux/pinglark-cli.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME pinglark-cli)

# Icons: the SVG for any size, and PNGs rendered from it by scripts/render_icon.sh.
install(FILES ${PROJECT_SOURCE_DIR}/resources/images/icons/icon.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${PINGLARK_APP_ID}.svg)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/hicolor/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)

# The polkit action names the pinglark-cli that pkexec may run, and the repin service
# the one it starts. Both are written when installing, from the prefix of that
# install, so that a package staged under another prefix than the build's names its
# own binary. The units are installed, not enabled.
set(_policy ${PINGLARK_APP_ID})
string(TOLOWER "${_policy}" _policy)
set(_policy "${_policy}.write-hosts.policy")
if(IS_ABSOLUTE "${PINGLARK_POLKIT_ACTIONS_DIR}")
  set(_policy_dir "${PINGLARK_POLKIT_ACTIONS_DIR}")
else()
  set(_policy_dir "\${CMAKE_INSTALL_PREFIX}/${PINGLARK_POLKIT_ACTIONS_DIR}")
endif()
if(IS_ABSOLUTE "${PINGLARK_SYSTEMD_UNIT_DIR}")
  set(_unit_dir "${PINGLARK_SYSTEMD_UNIT_DIR}")
else()
  set(_unit_dir "\${CMAKE_INSTALL_PREFIX}/${PINGLARK_SYSTEMD_UNIT_DIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
  set(_cli_path "${CMAKE_INSTALL_BINDIR}/pinglark-cli")
else()
  set(_cli_path "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/pinglark-cli")
endif()
install(CODE "
  set(PINGLARK_HOMEPAGE_URL [[${PINGLARK_HOMEPAGE_URL}]])
  set(PINGLARK_CLI_INSTALL_PATH \"${_cli_path}\")
  string(RANDOM LENGTH 12 _run)
  set(_stage \"${_gen}/policy-\${_run}\")
  configure_file([[${_pkg}/linux/${_policy}.in]] \"\${_stage}/${_policy}\" @ONLY)
  file(INSTALL DESTINATION \"${_policy_dir}\" TYPE FILE FILES \"\${_stage}/${_policy}\")
  configure_file([[${_pkg}/linux/pinglark-repin.service.in]] \"\${_stage}/pinglark-repin.service\" @ONLY)
  file(INSTALL DESTINATION \"${_unit_dir}\" TYPE FILE FILES \"\${_stage}/pinglark-repin.service\"
    [[${_pkg}/linux/pinglark-repin.timer]])
  file(REMOVE_RECURSE \"\${_stage}\")
")

# Manual pages, in English and in Chinese (man/zh_CN, which man shows under a Chinese
# locale): the build fills in version and date and compresses them as Debian wants
# (gzip -9n: no name, no time stamp, so the output is reproducible).
find_program(GZIP_EXECUTABLE gzip)
set(_man_outputs)
foreach(_lang "" "zh_CN/")
  foreach(_page pinglark.1 pinglark-cli.1)
    set(_out ${_gen}/man/${_lang}${_page})
    set(_dest ${CMAKE_INSTALL_MANDIR}/${_lang}man1)
    if(_lang)
      configure_file(${PROJECT_SOURCE_DIR}/docs/man/${_lang}man1/${_page} ${_out} @ONLY)
    else()
      configure_file(${PROJECT_SOURCE_DIR}/docs/man/${_page} ${_out} @ONLY)
    endif()
    if(GZIP_EXECUTABLE)
      add_custom_command(OUTPUT ${_out}.gz
        COMMAND ${GZIP_EXECUTABLE} -9nf -k ${_out}
        DEPENDS ${_out} VERBATIM)
      list(APPEND _man_outputs ${_out}.gz)
      install(FILES ${_out}.gz DESTINATION ${_dest})
    else()
      install(FILES ${_out} DESTINATION ${_dest})
    endif()
  endforeach()
endforeach()

add_custom_target(pinglark_docs ALL DEPENDS ${_man_outputs})

# The licence text goes into its own component: Debian ships the GPL once, in
# /usr/share/common-licenses, and the package points there from its copyright file.
install(FILES ${_gen}/copyright DESTINATION ${PINGLARK_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${PINGLARK_DOCDIR} COMPONENT licence)
