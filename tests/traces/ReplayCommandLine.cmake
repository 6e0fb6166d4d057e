cmake_minimum_required(VERSION 3.25)

# velantis-tool --replay without a scenario: a log of polls alone is played to its end (exit 0), a
# cut line is refused with its line (exit 1), a divergence ends the run with its report (exit 1).
# Arguments: TOOL, TRACE (a recording whose first six lines are three polls), DATA, WORK_DIR.

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/data)
file(COPY ${DATA}/ DESTINATION ${WORK_DIR}/data)
file(STRINGS ${TRACE} lines)
list(SUBLIST lines 0 6 polls)
list(JOIN polls "\r\n" text)
file(WRITE ${WORK_DIR}/polls.comlog "${text}\r\n")
list(SUBLIST lines 0 3 start)
list(JOIN start "\r\n" text)
file(WRITE ${WORK_DIR}/cut.comlog "${text}\r\n13:18:34::196 <-Tx(65Byte)FB FF 02 0A 30 00 00 2A\r\n")
# The first poll asks for 41 bytes instead of 42 (its checksum left as it was).
list(GET lines 0 first)
string(REPLACE "30 00 00 2A" "30 00 00 29" first "${first}")
list(SUBLIST lines 1 5 rest)
list(JOIN rest "\r\n" text)
file(WRITE ${WORK_DIR}/changed.comlog "${first}\r\n${text}\r\n")

function(replay log expected_rc expected_text)
  # Sanitizer builds: memory errors still fail; library leaks of a window session are the GUI tests' business.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen "QT_LOGGING_RULES=qt.multimedia*=false"
                          "ASAN_OPTIONS=detect_leaks=0"
                          ${TOOL} --replay ${log} --data-dir data --settings settings.ini
                  WORKING_DIRECTORY ${WORK_DIR} TIMEOUT 120
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL expected_rc OR NOT "${out}${err}" MATCHES "${expected_text}")
    message(SEND_ERROR "--replay ${log}: exit ${rc} (expected ${expected_rc}), without \"${expected_text}\":\n${out}\n${err}")
  endif()
endfunction()

replay(polls.comlog 0 "the whole recording was played; 3 of 3 recorded requests played")
replay(cut.comlog 1 "cannot replay cut.comlog: line 4: cut short: 8 of 64 bytes")
replay(changed.comlog 1 "replay diverged at the tool's request 1 \\(0x30 ReadDriverBlock\\): a poll the recording does not have here")
