# Compiles SOURCE, one #include <HEADER> (or the header MAIN alone, as its own
# source), as the guarded folders are compiled: the guard's folders first,
# then the project's root. Checks that it EXPECTED "stops" with the guard's
# message or "compiles".
if(MAIN)
  set(SOURCE ${MAIN})
else()
  file(WRITE ${SOURCE} "#include <${HEADER}>\n")
endif()
execute_process(
  COMMAND ${COMPILER} -std=c++20 -fsyntax-only -x c++ -I${GUARD}/posix -I${GUARD}/backends
          -I${ROOT} ${SOURCE}
  RESULT_VARIABLE status ERROR_VARIABLE errors)
if(EXPECTED STREQUAL "stops")
  if(status EQUAL 0)
    message(FATAL_ERROR "<${HEADER}> compiled behind the seam guard")
  endif()
  if(NOT errors MATCHES "${HEADER} belongs ")
    message(FATAL_ERROR "<${HEADER}> stopped without the guard's message:\n${errors}")
  endif()
elseif(NOT status EQUAL 0)
  message(FATAL_ERROR "${HEADER} did not compile behind the seam guard:\n${errors}")
endif()
