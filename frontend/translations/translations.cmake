# Tessaray's English texts. The Japanese texts in the code are the source
# texts; frontend/translations/tessaray_<code>.ts holds their translations,
# kept in the repository and refreshed from the code with
#
#   cmake --build build --target tessaray_lupdate
#
# (lupdate over app/, shell/, input/ and viewer/, with no source locations so
# that the file changes only where a text does). lrelease compiles each .ts
# into a .qm that is embedded in the program under :/i18n/, so the installed
# program needs no file beside it. Both tools come with the Debian package
# qt6-l10n-tools (Qt's bin folder).
set(TESSARAY_LANGUAGES en)
find_program(TESSARAY_LRELEASE NAMES lrelease lrelease-qt6 HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}" /usr/lib/qt6/bin)
find_program(TESSARAY_LUPDATE NAMES lupdate lupdate-qt6 HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}" /usr/lib/qt6/bin)
if(NOT TESSARAY_LRELEASE OR NOT TESSARAY_LUPDATE)
  message(FATAL_ERROR "lrelease and lupdate of Qt 6 not found (Debian package qt6-l10n-tools)")
endif()

set(TESSARAY_TRANSLATED_FOLDERS
    ${CMAKE_CURRENT_SOURCE_DIR}/app ${CMAKE_CURRENT_SOURCE_DIR}/shell
    ${CMAKE_CURRENT_SOURCE_DIR}/input ${CMAKE_CURRENT_SOURCE_DIR}/viewer)
set(TESSARAY_TS_FILES "")
set(TESSARAY_QM_FILES "")
set(TESSARAY_QM_FOLDER ${CMAKE_CURRENT_BINARY_DIR}/translations)
foreach(language ${TESSARAY_LANGUAGES})
  set(ts ${CMAKE_CURRENT_SOURCE_DIR}/translations/tessaray_${language}.ts)
  set(qm ${TESSARAY_QM_FOLDER}/tessaray_${language}.qm)
  # lrelease does not create the folder of its output, and only Ninja makes
  # the folders of a rule's outputs: the Makefile generators do not.
  add_custom_command(OUTPUT ${qm}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${TESSARAY_QM_FOLDER}
                     COMMAND ${TESSARAY_LRELEASE} -silent ${ts} -qm ${qm}
                     DEPENDS ${ts}
                     COMMENT "Compiling the translation tessaray_${language}.qm" VERBATIM)
  list(APPEND TESSARAY_TS_FILES ${ts})
  list(APPEND TESSARAY_QM_FILES ${qm})
endforeach()
# One target drives lrelease (`--target tessaray_qm` compiles the catalogues
# alone); the resource that embeds them waits for it, so that a parallel
# Makefile build never runs the same lrelease twice at once.
add_custom_target(tessaray_qm DEPENDS ${TESSARAY_QM_FILES})
qt_add_resources(tessaray_app tessaray_translations
                 PREFIX /i18n BASE ${TESSARAY_QM_FOLDER} FILES ${TESSARAY_QM_FILES}
                 OUTPUT_TARGETS TESSARAY_QM_RESOURCE_TARGETS)
if(TESSARAY_QM_RESOURCE_TARGETS)
  foreach(resource_target ${TESSARAY_QM_RESOURCE_TARGETS})
    add_dependencies(${resource_target} tessaray_qm)
  endforeach()
else()
  add_dependencies(tessaray_app tessaray_qm)
endif()

set(TESSARAY_LUPDATE_OPTIONS -silent -locations none -no-obsolete -extensions cpp,h -source-language ja_JP
                             -I ${CMAKE_CURRENT_SOURCE_DIR})
add_custom_target(tessaray_lupdate
                  COMMAND ${TESSARAY_LUPDATE} ${TESSARAY_LUPDATE_OPTIONS} ${TESSARAY_TRANSLATED_FOLDERS}
                          -ts ${TESSARAY_TS_FILES}
                  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                  COMMENT "Refreshing the translation sources from the code" VERBATIM)

# Every text of the code is in the catalogues and translated: lupdate run on
# a copy of each .ts must leave it as it is and find nothing unfinished.
foreach(ts ${TESSARAY_TS_FILES})
  get_filename_component(ts_name ${ts} NAME_WE)
  add_test(NAME Translations.${ts_name}IsCompleteAndCurrent
           COMMAND ${CMAKE_COMMAND} -DLUPDATE=${TESSARAY_LUPDATE} "-DOPTIONS=${TESSARAY_LUPDATE_OPTIONS}"
                   "-DFOLDERS=${TESSARAY_TRANSLATED_FOLDERS}" -DTS=${ts}
                   -DWORK=${CMAKE_CURRENT_BINARY_DIR}/translations/check
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/translations/check_catalogue.cmake)
endforeach()

# The catalogues compile under the Makefile generator as well as under Ninja
# (a Makefile build does not make the folders of a rule's outputs): a fresh
# folder configured with "Unix Makefiles" builds the catalogues and the
# resource that embeds them, nothing else.
add_test(NAME Translations.BuildUnderUnixMakefiles
         COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}
                 -DWORK=${CMAKE_CURRENT_BINARY_DIR}/translations/makefile-build
                 -DBUILD_TYPE=${CMAKE_BUILD_TYPE} -DCOMPILER=${CMAKE_CXX_COMPILER}
                 "-DTARGETS=tessaray_qm;${TESSARAY_QM_RESOURCE_TARGETS}"
                 "-DLANGUAGES=${TESSARAY_LANGUAGES}"
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/translations/check_makefile_build.cmake)
set_tests_properties(Translations.BuildUnderUnixMakefiles PROPERTIES LABELS generators TIMEOUT 300)
