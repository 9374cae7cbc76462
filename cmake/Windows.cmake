# The Windows build's resources, install folder and packages.
#
# Both programs carry the icon, a version resource and a manifest (packaging/windows/);
# pinglark.exe is a GUI-subsystem program (WIN32 in src/app), pinglark-cli.exe a console one.
# The install folder is flat: the programs, the DLLs and Qt plugins they load, qt.conf, Qt's
# Chinese catalogue and the licence. "cpack" in the build folder makes from it
#   pinglark-<version>-win64-setup.exe   per-machine NSIS installer (Program Files, Start menu,
#                                        an uninstaller listed under installed programs)
#   pinglark-<version>-win64.zip         the same folder to unpack and run anywhere, with the
#                                        marker that keeps its settings beside the programs
# `scripts/windows.sh package` builds both and checks the installer under Wine.

set(PINGLARK_WIN_PUBLISHER "Thornwick")
string(SUBSTRING "${PINGLARK_RELEASE_DATE}" 0 4 PINGLARK_WIN_COPYRIGHT_YEAR)
set(_win_pkg ${PROJECT_SOURCE_DIR}/packaging/windows)
set(_win_icon ${PROJECT_SOURCE_DIR}/resources/windows/pinglark.ico)

function(pinglark_windows_resources target description)
  set(PINGLARK_WIN_NAME ${target})
  set(PINGLARK_WIN_DESCRIPTION "${description}")
  set(PINGLARK_WIN_ICON ${_win_icon})
  set(PINGLARK_WIN_MANIFEST ${_win_pkg}/pinglark.manifest)
  set(_rc ${PROJECT_BINARY_DIR}/packaging/${target}.rc)
  configure_file(${_win_pkg}/version.rc.in ${_rc} @ONLY)
  target_sources(${target} PRIVATE ${_rc})
  set_source_files_properties(${_rc} TARGET_DIRECTORY ${target} PROPERTIES
    OBJECT_DEPENDS "${PINGLARK_WIN_ICON};${PINGLARK_WIN_MANIFEST}")
endfunction()

pinglark_windows_resources(pinglark "Pinglark - find and pin a fast Google front-end address")
pinglark_windows_resources(pinglark-cli "Pinglark command line")

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME LICENSE.txt)
# The marker that keeps the portable zip's settings beside the programs (SettingsStore), in the
# zip only, with Windows line ends for Notepad.
file(READ ${_win_pkg}/portable.txt _portable)
string(REPLACE "\n" "\r\n" _portable "${_portable}")
file(WRITE ${PROJECT_BINARY_DIR}/packaging/portable.txt "${_portable}")
install(FILES ${PROJECT_BINARY_DIR}/packaging/portable.txt DESTINATION ${CMAKE_INSTALL_BINDIR}
  COMPONENT portable EXCLUDE_FROM_ALL)

# The toolchain is shared Qt: the DLLs, plugins, qt.conf and catalogue go beside the programs
# at install time, through the same walk of the programs' imports that the tests' build folder
# gets (scripts/windows.sh deploy). Doing it here gives `cmake --install` and both CPack packages
# one self-contained folder.
install(CODE "
  set(_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  message(STATUS \"Deploying the runtime into \${_dir}\")
  execute_process(
    COMMAND \${CMAKE_COMMAND} -E env PINGLARK_WIN_TOOLCHAIN=${PINGLARK_WIN_TOOLCHAIN}
      bash [[${PROJECT_SOURCE_DIR}/scripts/windows.sh]] deploy \"\${_dir}\"
    COMMAND_ERROR_IS_FATAL ANY)
  # The toolchain's DLLs keep their symbol tables (libstdc++ alone carries 20 MB of them).
  if(CMAKE_INSTALL_DO_STRIP)
    file(GLOB_RECURSE _dlls \"\${_dir}/*.dll\")
    execute_process(COMMAND [[${CMAKE_STRIP}]] --strip-unneeded \${_dlls} COMMAND_ERROR_IS_FATAL ANY)
  endif()
")

# A package needs the two programs only, not the thirty test programs of the build folder.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR "NSIS64;ZIP")
set(CPACK_PACKAGE_NAME pinglark)
set(CPACK_PACKAGE_VENDOR "${PINGLARK_WIN_PUBLISHER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Find and pin a fast Google front-end address")
set(CPACK_PACKAGE_FILE_NAME pinglark-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY Pinglark)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Pinglark)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# Start-menu entry for the window only; the command line is for consoles and the window's
# elevated writes.
set(CPACK_PACKAGE_EXECUTABLES pinglark Pinglark)

# NSIS64: Program Files of 64-bit Windows. The installer asks for administrator rights
# (the template's RequestExecutionLevel admin) and installs for all users.
set(CPACK_NSIS_PACKAGE_NAME Pinglark)
set(CPACK_NSIS_DISPLAY_NAME Pinglark)
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_NSIS_MUI_ICON ${_win_icon})
set(CPACK_NSIS_MUI_UNIICON ${_win_icon})
set(CPACK_NSIS_INSTALLED_ICON_NAME pinglark.exe)
set(CPACK_NSIS_HELP_LINK "${PINGLARK_HOMEPAGE_URL}")
set(CPACK_NSIS_URL_INFO_ABOUT "${PINGLARK_HOMEPAGE_URL}")
set(CPACK_NSIS_CONTACT "${PINGLARK_HOMEPAGE_URL}/issues")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
# The installer's own record (install and Start-menu folders) has a key of its own,
# Software\Thornwick\Pinglark Setup in HKLM. CPack's template puts it under
# Software\<vendor>\<registry key>, which is Software\Thornwick\Pinglark: the name of the
# user's settings in HKCU, and a key QSettings also reads machine-wide. So the build uses
# CPack's own template with that one key renamed; the uninstall entry keeps its name, so a
# newer setup still finds an older install and removes it first.
set(PINGLARK_NSIS_RECORD_KEY "${CPACK_PACKAGE_INSTALL_REGISTRY_KEY} Setup")
set(_nsis_template ${CMAKE_ROOT}/Modules/Internal/CPack/NSIS.template.in)
file(READ ${_nsis_template} _nsis)
set(_record "Software\\@CPACK_PACKAGE_VENDOR@\\@CPACK_PACKAGE_INSTALL_REGISTRY_KEY@\"")
string(REGEX MATCHALL "Software\\\\@CPACK_PACKAGE_VENDOR@\\\\@CPACK_PACKAGE_INSTALL_REGISTRY_KEY@\"" _uses "${_nsis}")
list(LENGTH _uses _count)
if(NOT _count EQUAL 4)
  message(FATAL_ERROR "${_nsis_template}: expected the installer's record key 4 times, found ${_count}")
endif()
string(REPLACE "${_record}" "Software\\@CPACK_PACKAGE_VENDOR@\\${PINGLARK_NSIS_RECORD_KEY}\"" _nsis "${_nsis}")
file(WRITE ${PROJECT_BINARY_DIR}/packaging/nsis/NSIS.template.in "${_nsis}")
set(CPACK_MODULE_PATH ${PROJECT_BINARY_DIR}/packaging/nsis)
# An earlier setup kept its record in HKLM\Software\Thornwick\Pinglark; its two values go (the
# key too when nothing else is in it). The uninstaller removes the record's key, and the
# vendor's key when nothing else is left in it. The user's settings in HKCU stay.
# (CPack writes these values into CPackConfig.cmake unescaped: quotes and backslashes are
# escaped here once more.)
set(_old_record "\\\"Software\\\\${CPACK_PACKAGE_VENDOR}\\\\${CPACK_PACKAGE_INSTALL_REGISTRY_KEY}\\\"")
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS
  "DeleteRegValue SHCTX ${_old_record} \\\"\\\"
  DeleteRegValue SHCTX ${_old_record} \\\"Start Menu Folder\\\"
  DeleteRegKey /ifempty SHCTX ${_old_record}")
# The scheduled keeper's task goes first, while the program that removes it is still there
# (it does nothing when there is no task).
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS
  "ExecWait '\\\"$INSTDIR\\\\pinglark-cli.exe\\\" schedule off'
  DeleteRegKey SHCTX \\\"Software\\\\${CPACK_PACKAGE_VENDOR}\\\\${PINGLARK_NSIS_RECORD_KEY}\\\"
  DeleteRegKey /ifempty SHCTX \\\"Software\\\\${CPACK_PACKAGE_VENDOR}\\\"")
# NSIS's default stub is 32-bit ANSI; a 64-bit Unicode one writes the 64-bit registry view and
# runs where only 64-bit Windows programs run (wine64).
set(CPACK_NSIS_DEFINES "  Target amd64-unicode")

# One installer for the whole program, not a choice of parts: the zip's own part (the portable
# marker) stays out of it.
set(CPACK_MONOLITHIC_INSTALL ON)
# One file name for the installer, another for the zip, which also holds the portable marker.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/packaging/CPackWindows.cmake)
file(CONFIGURE OUTPUT ${CPACK_PROJECT_CONFIG_FILE} @ONLY CONTENT [[
if(CPACK_GENERATOR MATCHES "NSIS")
  set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_FILE_NAME}-setup")
else()
  set(CPACK_INSTALL_CMAKE_PROJECTS
    "@PROJECT_BINARY_DIR@;@PROJECT_NAME@;Unspecified;/" "@PROJECT_BINARY_DIR@;@PROJECT_NAME@;portable;/")
endif()
]])

include(CPack)

# The installer's round trip under Wine, in the Windows test run (CTest comes after this file).
if(NOT DEFINED BUILD_TESTING OR BUILD_TESTING)
  enable_testing()
  add_test(NAME installer_round_trip
    COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/windows/installer-check.sh --build ${PROJECT_BINARY_DIR})
  set_tests_properties(installer_round_trip PROPERTIES TIMEOUT 900)
endif()
