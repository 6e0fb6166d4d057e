cmake_minimum_required(VERSION 3.25)

# Installs the build into a scratch DESTDIR below /usr, as the package does, and checks
# what a desktop and a user meet: the file list, the desktop entry, the AppStream
# metadata, the installed programs' --version without a display, and that velantis-cli
# links no display library.
# Arguments: BUILD_DIR, WORK_DIR, APP_ID, VERSION.

set(root ${WORK_DIR}/root)
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${root}
                        ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr
                OUTPUT_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc})")
endif()

set(expected
  usr/bin/velantis-tool
  usr/bin/velantis-cli
  usr/bin/make-driver-image
  usr/share/velantis-tool/Driver.kv
  usr/share/velantis-tool/Default/KV-075W-3W.json
  usr/share/velantis-tool/Media/Success01.wav
  usr/lib/udev/rules.d/70-velantis-kvprog.rules
  usr/share/applications/${APP_ID}.desktop
  usr/share/icons/hicolor/scalable/apps/${APP_ID}.svg
  usr/share/icons/hicolor/256x256/apps/${APP_ID}.png
  usr/share/metainfo/${APP_ID}.metainfo.xml
  usr/share/man/man1/velantis-tool.1.gz
  usr/share/man/man1/velantis-cli.1.gz
  usr/share/man/man1/make-driver-image.1.gz
  usr/share/doc/velantis-tool/copyright
  usr/share/doc/velantis-tool/changelog.gz)
foreach(f IN LISTS expected)
  if(NOT EXISTS ${root}/${f})
    message(SEND_ERROR "not installed: /${f}")
  endif()
endforeach()
# Nothing else: a stray install rule would end up in the package.
file(GLOB_RECURSE installed RELATIVE ${root} ${root}/*)
foreach(f IN LISTS installed)
  if(NOT f IN_LIST expected AND NOT f MATCHES "^usr/share/velantis-tool/(Default|Media)/")
    message(SEND_ERROR "installed but not expected: /${f}")
  endif()
endforeach()

# The 256 px icon is what its folder says.
file(READ ${root}/usr/share/icons/hicolor/256x256/apps/${APP_ID}.png png LIMIT 24 HEX)
string(SUBSTRING "${png}" 32 16 size)
if(NOT size STREQUAL "0000010000000100")
  message(SEND_ERROR "the 256x256 icon has the size ${size} (hex width and height)")
endif()

foreach(tool desktop-file-validate appstreamcli)
  find_program(${tool}_exe ${tool})
  if(NOT ${tool}_exe)
    message(FATAL_ERROR "${tool} is missing; scripts/setup.sh installs it")
  endif()
endforeach()
execute_process(COMMAND ${desktop-file-validate_exe} ${root}/usr/share/applications/${APP_ID}.desktop
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "")
  message(SEND_ERROR "desktop-file-validate: ${out}")
endif()
# The menu entry opens the real USB bus; the simulator is its own action, never a silent fallback.
file(STRINGS ${root}/usr/share/applications/${APP_ID}.desktop exec_lines REGEX "^Exec=")
if(NOT exec_lines STREQUAL "Exec=velantis-tool;Exec=velantis-tool --simulate")
  message(SEND_ERROR "desktop entry: expected Exec=velantis-tool and the Simulator action's "
                     "Exec=velantis-tool --simulate, found: ${exec_lines}")
endif()
file(STRINGS ${root}/usr/share/applications/${APP_ID}.desktop action_names REGEX "^Name=Velantis Tool \\(Simulator\\)$")
if(NOT action_names)
  message(SEND_ERROR "desktop entry: no action named \"Velantis Tool (Simulator)\"")
endif()
execute_process(COMMAND ${appstreamcli_exe} validate --no-net --no-color
                        ${root}/usr/share/metainfo/${APP_ID}.metainfo.xml
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(SEND_ERROR "appstreamcli validate: ${out}")
endif()

# The installed tool answers --version with no display at all.
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
                        ${root}/usr/bin/velantis-tool --version
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "Velantis Tool ${VERSION}\n")
  message(SEND_ERROR "velantis-tool --version gave ${rc}: ${out}${err}")
endif()
# The command line links no display library.
find_program(readelf_exe readelf)
if(readelf_exe)
  execute_process(COMMAND ${readelf_exe} -d ${root}/usr/bin/velantis-cli OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR dynamic MATCHES "libQt6(Gui|Widgets|Charts|Multimedia)")
    message(SEND_ERROR "velantis-cli needs a display library (or readelf failed, ${rc}):\n${dynamic}")
  endif()
endif()
# The installed command line answers --version too.
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
                        ${root}/usr/bin/velantis-cli --version
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "velantis-cli ${VERSION}\n")
  message(SEND_ERROR "velantis-cli --version gave ${rc}: ${out}${err}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
