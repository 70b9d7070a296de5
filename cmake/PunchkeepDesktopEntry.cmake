# Install-time part of the install step: the desktop entry, its icons and the
# optional autostart entry and systemd user unit, for the user who runs the
# install. Runs with punchkeep_build_dir, punchkeep_icon_dir,
# punchkeep_desktop_template, punchkeep_unit_template, PUNCHKEEP_AUTOSTART and
# PUNCHKEEP_SYSTEMD_UNIT set.

get_filename_component(PUNCHKEEP_FOLDER "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(PUNCHKEEP_EXEC "${PUNCHKEEP_FOLDER}/punchkeep")
# Exec quotes the path; these characters would need escapes that desktop
# environments do not agree on (and systemd reads % and $ as its own).
if(PUNCHKEEP_FOLDER MATCHES "[\"`$\\\\%]")
  message(FATAL_ERROR "The program folder ${PUNCHKEEP_FOLDER} holds a character that a desktop entry "
                      "cannot name safely (\" ` $ \\ %). Choose another folder with --prefix.")
endif()

set(data_home "$ENV{XDG_DATA_HOME}")
if(NOT data_home)
  set(data_home "$ENV{HOME}/.local/share")
endif()
set(config_home "$ENV{XDG_CONFIG_HOME}")
if(NOT config_home)
  set(config_home "$ENV{HOME}/.config")
endif()

set(entry "${punchkeep_build_dir}/desktop/punchkeep.desktop")
configure_file("${punchkeep_desktop_template}" "${entry}" @ONLY)

file(INSTALL "${entry}" DESTINATION "${data_home}/applications")
file(GLOB icon_sizes RELATIVE "${punchkeep_icon_dir}" "${punchkeep_icon_dir}/*")
foreach(size ${icon_sizes})
  file(INSTALL "${punchkeep_icon_dir}/${size}/apps/punchkeep.png" DESTINATION "${data_home}/icons/hicolor/${size}/apps")
endforeach()
if(PUNCHKEEP_AUTOSTART)
  file(INSTALL "${entry}" DESTINATION "${config_home}/autostart")
endif()
# The station without a window as a service of the user's systemd manager:
# systemctl --user enable --now punchkeep-station.
if(PUNCHKEEP_SYSTEMD_UNIT)
  set(unit "${punchkeep_build_dir}/desktop/punchkeep-station.service")
  configure_file("${punchkeep_unit_template}" "${unit}" @ONLY)
  file(INSTALL "${unit}" DESTINATION "${config_home}/systemd/user")
endif()

