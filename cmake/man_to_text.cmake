# Renders the man page as plain text (no overstriking), for the Windows package; with -DCRLF=ON
# its lines end in CR LF:
#   cmake -DGROFF=/usr/bin/groff -DINPUT=man/dump_kwz.1 -DOUTPUT=dump_kwz.txt [-DCRLF=ON] -P cmake/man_to_text.cmake
execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou ${INPUT} OUTPUT_VARIABLE text RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "groff could not render ${INPUT}: ${status}")
endif()
if(CRLF)
  string(REPLACE "\n" "\r\n" text "${text}")
endif()
file(WRITE ${OUTPUT} "${text}")
