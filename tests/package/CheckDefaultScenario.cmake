cmake_minimum_required(VERSION 3.25)

# The tool runs the shipped default scenario on a data folder that exists
# already: the saved event log begins with the programmer's connect line, with
# no word of the data folder, which standard error names instead.
# Arguments: TOOL, SCENARIO, DATA (the shipped data), WORK_DIR.

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(COPY ${DATA}/ DESTINATION ${WORK_DIR}/data)
execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES=qt.multimedia*=false
                        ${TOOL} --settings ${WORK_DIR}/settings.ini --data-dir ${WORK_DIR}/data
                        --scenario ${SCENARIO}
                WORKING_DIRECTORY ${WORK_DIR}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the default scenario gave ${rc}:\n${out}\n${err}")
endif()
if(NOT err MATCHES "velantis-tool: Data folder: [^\n]+ \\(given by --data-dir\\)")
  message(FATAL_ERROR "standard error does not name the data folder:\n${err}")
endif()
file(READ ${WORK_DIR}/scenario-out/event-log.txt log)
if(NOT log MATCHES "^[0-9][0-9]:[0-9][0-9]:[0-9][0-9]:[0-9]+ KvProg-4Wire\\(Design Mode\\) Connect!")
  string(SUBSTRING "${log}" 0 200 head)
  message(FATAL_ERROR "the event log does not begin with the programmer's connect line:\n${head}")
endif()
if(log MATCHES "Data folder")
  message(FATAL_ERROR "the event log names the data folder")
endif()
