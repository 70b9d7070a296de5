# cmake --install build --prefix DIR
# DIR becomes the program folder: the executables beside the blank database
# copies, as the station expects (it keeps its databases and snapshots there,
# so DIR must be writable by whoever runs the station). The desktop entry and
# its icon go into the installing user's menu; with PUNCHKEEP_AUTOSTART the
# entry also goes into the desktop session's autostart folder.

option(PUNCHKEEP_AUTOSTART "Install an autostart entry so the station starts with the desktop session" OFF)
option(PUNCHKEEP_SYSTEMD_UNIT "Install a systemd user unit, punchkeep-station.service, for the station without a window" OFF)
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX "$ENV{HOME}/punchkeep" CACHE PATH "Program folder of the installed station" FORCE)
endif()

install(CODE "
  set(punchkeep_build_dir \"${CMAKE_BINARY_DIR}\")
  set(punchkeep_icon_dir \"${PUNCHKEEP_ICON_DIR}\")
  set(punchkeep_desktop_template \"${CMAKE_CURRENT_LIST_DIR}/punchkeep.desktop.in\")
  set(punchkeep_unit_template \"${CMAKE_CURRENT_LIST_DIR}/punchkeep-station.service.in\")
  if(NOT DEFINED PUNCHKEEP_AUTOSTART)
    set(PUNCHKEEP_AUTOSTART ${PUNCHKEEP_AUTOSTART})
  endif()
  if(NOT DEFINED PUNCHKEEP_SYSTEMD_UNIT)
    set(PUNCHKEEP_SYSTEMD_UNIT ${PUNCHKEEP_SYSTEMD_UNIT})
  endif()
")
# First, so that a folder the entry cannot name stops the install before anything is laid out.
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/PunchkeepDesktopEntry.cmake)

# The executables and blank copies of the program folder; never working
# databases or snapshots of a station run from the build tree.
install(DIRECTORY ${PUNCHKEEP_BIN_DIR}/ DESTINATION . USE_SOURCE_PERMISSIONS
  FILES_MATCHING PATTERN "punchkeep*" PATTERN "*-b.mdb"
  PATTERN "photos" EXCLUDE PATTERN "punchkeep.log*" EXCLUDE)
