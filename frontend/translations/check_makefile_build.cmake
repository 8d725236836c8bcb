# Checks that the catalogues build under the Makefile generator: a fresh
# folder is configured with "Unix Makefiles" (the compiler cache used when
# there is one) and only the catalogues and the resource that embeds them are
# built; each .qm must then be a compiled Qt catalogue, and the resource's
# source must have been generated from them.
#   cmake -DSOURCE=... -DWORK=... -DBUILD_TYPE=... -DCOMPILER=... -DTARGETS=... -DLANGUAGES=...
#         -P check_makefile_build.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

set(launcher "")
find_program(CCACHE ccache)
if(CCACHE)
  set(launcher -DCMAKE_CXX_COMPILER_LAUNCHER=${CCACHE})
endif()
set(compiler "")
if(COMPILER)
  set(compiler -DCMAKE_CXX_COMPILER=${COMPILER})
endif()
if(NOT BUILD_TYPE)
  set(BUILD_TYPE Release)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${WORK} -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
                        -DBUILD_FRONTEND=ON -DBUILD_PYTHON=OFF -DBUILD_BENCH=OFF -DCORVANE_TSAN_TESTS=OFF
                        ${compiler} ${launcher}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configuring ${WORK} with Unix Makefiles failed:\n${out}")
endif()
file(STRINGS ${WORK}/CMakeCache.txt generator REGEX "^CMAKE_GENERATOR:INTERNAL=")
if(NOT generator STREQUAL "CMAKE_GENERATOR:INTERNAL=Unix Makefiles")
  message(FATAL_ERROR "${WORK} is not a Makefile build: ${generator}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK} -j 2 --target ${TARGETS}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "building ${TARGETS} under Unix Makefiles failed:\n${out}")
endif()

# A compiled Qt catalogue opens with these 16 bytes.
set(qm_magic 3cb86418caef9c95cd211cbf60a1bddd)
foreach(language ${LANGUAGES})
  set(qm ${WORK}/frontend/translations/tessaray_${language}.qm)
  if(NOT EXISTS ${qm})
    message(FATAL_ERROR "the build under Unix Makefiles left no ${qm}:\n${out}")
  endif()
  file(READ ${qm} head LIMIT 16 HEX)
  if(NOT head STREQUAL "${qm_magic}")
    message(FATAL_ERROR "${qm} is not a compiled Qt catalogue (it opens with ${head})")
  endif()
endforeach()
set(resource_source ${WORK}/frontend/.rcc/qrc_tessaray_translations.cpp)
if(NOT EXISTS ${resource_source})
  message(FATAL_ERROR "the build under Unix Makefiles generated no ${resource_source}:\n${out}")
endif()
message(STATUS "Unix Makefiles built ${TARGETS}: catalogues ${LANGUAGES} compiled and embedded")
