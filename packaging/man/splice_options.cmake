# Puts a program's option list, as the program itself writes it from its
# option declarations (PROGRAM --generate-man-options), in place of the line
# @GENERATED_OPTIONS@ of its man page text.
#   cmake -DTEXT=<page.1.txt with the line> -DOPTIONS=<the list> -DOUTPUT=<page.1.txt> -P splice_options.cmake
file(READ ${TEXT} text)
file(READ ${OPTIONS} options)
string(FIND "${text}" "@GENERATED_OPTIONS@\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${TEXT}: no line @GENERATED_OPTIONS@ for the option list")
endif()
if(options STREQUAL "")
  message(FATAL_ERROR "${OPTIONS}: the program wrote no option list")
endif()
string(REPLACE "@GENERATED_OPTIONS@\n" "${options}" text "${text}")
file(WRITE ${OUTPUT}.part "${text}")
file(RENAME ${OUTPUT}.part ${OUTPUT})
