cmake_minimum_required(VERSION 3.25)

# Every option the README's table lists is in `velantis-tool --help` (asked with no
# display at all) and in the manual page.
# Arguments: TOOL, README, MANPAGE.

file(STRINGS ${README} rows REGEX "^\\| `--")
set(options)
foreach(row IN LISTS rows)
  string(REGEX MATCH "^\\| `(--[a-z-]+)" _ "${row}")
  list(APPEND options ${CMAKE_MATCH_1})
endforeach()
list(LENGTH options count)
if(count LESS 5)
  message(FATAL_ERROR "found only ${count} options in ${README}'s table")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
                        ${TOOL} --help
                RESULT_VARIABLE rc OUTPUT_VARIABLE help ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "velantis-tool --help without a display gave ${rc}: ${err}")
endif()
# --help tells where the data files are.
if(NOT help MATCHES "Data folder: ")
  message(SEND_ERROR "velantis-tool --help does not name the data folder")
endif()
# A simulated or replayed run names the simulated runs' own folder.
foreach(run "--simulate" "--replay;none.comlog")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
                          ${TOOL} ${run} --help
                  RESULT_VARIABLE rc OUTPUT_VARIABLE planned ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT planned MATCHES "Data folder: [^\n]*Simulation")
    message(SEND_ERROR "velantis-tool ${run} --help does not name the Simulation folder: ${err}")
  endif()
endforeach()
file(READ ${MANPAGE} man)
string(REPLACE "\\-" "-" man "${man}")
foreach(option IN LISTS options)
  if(NOT help MATCHES "${option}[ ,\n]")
    message(SEND_ERROR "${option} is not in velantis-tool --help (src/main.cpp)")
  endif()
  if(NOT man MATCHES "${option}[ \n]")
    message(SEND_ERROR "${option} is not in the manual page ${MANPAGE}")
  endif()
endforeach()
