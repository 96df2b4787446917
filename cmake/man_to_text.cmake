# Renders the man page as plain text (no overstriking), for the Windows package:
#   cmake -DGROFF=/usr/bin/groff -DINPUT=man/dump_kwz.1 -DOUTPUT=dump_kwz.txt -P cmake/man_to_text.cmake
execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou ${INPUT} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "groff could not render ${INPUT}: ${status}")
endif()
