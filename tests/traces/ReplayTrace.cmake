cmake_minimum_required(VERSION 3.25)

# Replays one recording of tests/traces/ with the scenario that made it, from a fresh
# data folder and settings file: any byte the tool now sends differently is a divergence.
# Arguments: TOOL, SCENARIO, COMLOG, DATA (res/data), WORK_DIR.

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/data)
file(COPY ${DATA}/ DESTINATION ${WORK_DIR}/data)
# In a sanitizer build the tool's memory errors still fail the run; leaks of the libraries behind a
# whole window session (sound, fonts, platform plugins) are the GUI tests' business, not the replay's.
execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen "QT_LOGGING_RULES=qt.multimedia*=false"
                        "ASAN_OPTIONS=detect_leaks=0"
                        ${TOOL} --replay ${COMLOG} --scenario ${SCENARIO} --data-dir data --settings settings.ini
                WORKING_DIRECTORY ${WORK_DIR}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "velantis-tool --replay ${COMLOG} --scenario ${SCENARIO} gave ${rc}\n${out}\n${err}\n"
                      "If the change of the tool's requests is intended, record again: scripts/record-traces.sh")
endif()
message(STATUS "${out}")
