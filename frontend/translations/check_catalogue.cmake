# Checks one translation source: lupdate over the code, run on a copy, must
# change nothing (no text of the code missing, none left that the code no
# longer has), and no entry may be unfinished.
#   cmake -DLUPDATE=... -DOPTIONS=... -DFOLDERS=... -DTS=... -DWORK=... -P check_catalogue.cmake
get_filename_component(name ${TS} NAME)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(copy ${WORK}/${name})
file(COPY_FILE ${TS} ${copy})
execute_process(COMMAND ${LUPDATE} ${OPTIONS} ${FOLDERS} -ts ${copy} RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "lupdate failed on ${name}:\n${out}")
endif()
file(READ ${TS} kept)
file(READ ${copy} refreshed)
if(NOT kept STREQUAL refreshed)
  execute_process(COMMAND diff -u ${TS} ${copy} OUTPUT_VARIABLE difference)
  message(FATAL_ERROR "${name} is not current with the code; run `cmake --build <build> --target tessaray_lupdate` "
                      "and translate the new entries:\n${difference}")
endif()
string(REGEX MATCHALL "<source>[^<]*</source>[ \n]*<translation type=\"unfinished\"" unfinished "${kept}")
list(LENGTH unfinished count)
if(count GREATER 0)
  message(FATAL_ERROR "${name} has ${count} untranslated entries:\n${unfinished}")
endif()
string(REGEX MATCHALL "<source>" sources "${kept}")
list(LENGTH sources total)
message(STATUS "${name}: ${total} texts, all translated, current with the code")
