# Makes the AppStream screenshot with the replay tool: the script KEYS with
# the lights LIGHTS on the fresh table FRESH_TABLE in the folder WORK; the
# first shot is copied to OUTPUT.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY_FILE ${FRESH_TABLE} ${WORK}/enkat.enk)
execute_process(COMMAND ${REPLAY} --lights ${LIGHTS} --shots shots ${KEYS}
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the screenshot's replay ended with ${status}")
endif()
file(COPY_FILE ${WORK}/shots/001.png ${OUTPUT})
