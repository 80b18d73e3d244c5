# Makes the AppStream screenshot with the replay tool: the script KEYS with
# the lights LIGHTS on a fresh table in the folder WORK; the first shot is
# copied to OUTPUT.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
string(REPEAT "0\r\n\r\n" 10 fresh_table)
file(WRITE ${WORK}/enkat.enk "${fresh_table}")
execute_process(COMMAND ${REPLAY} --lights ${LIGHTS} --shots shots ${KEYS}
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the screenshot's replay ended with ${status}")
endif()
file(COPY_FILE ${WORK}/shots/001.png ${OUTPUT})
